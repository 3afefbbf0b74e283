#pragma once

#include "platform/SystemLog.h"
#include "story/scenes/TDScene.h"
#include "project/TDProject.h"
#include "story/layers/TDLayer.h"
