#include "project/views/TDColorView.h"
#include "app/core/TandrelAppState.h"
