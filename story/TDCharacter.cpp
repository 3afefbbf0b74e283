#include "story/TDCharacter.h"
