#pragma once

#include <juce_core/juce_core.h>

/** The end-user agreement shown before the program is used for the first time. */
const juce::String& getEndUserLicenseAgreementText();
