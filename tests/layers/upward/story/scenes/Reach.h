#pragma once

#include "platform/SystemLog.h"
#include "story/scenes/TDScene.h"
#include "project/TDProject.h"
