#include "story/faces/TDFace.h"
#include "story/library/TDStory.h"
