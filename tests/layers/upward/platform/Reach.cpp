#include "Neighbour.h"
  #  include "installer/core/StoriesFolderLock.h"
