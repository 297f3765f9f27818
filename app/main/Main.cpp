#include "app/VorletApplication.h"

START_JUCE_APPLICATION (VorletApplication)
