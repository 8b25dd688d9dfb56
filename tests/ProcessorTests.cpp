#include <gtest/gtest.h>
#include "PluginProcessor.h"

TEST (Processor, HasTheProductName)
{
    PellmarAudioProcessor processor;
    EXPECT_EQ (processor.getName(), juce::String ("TAVIK 60"));
}
