#pragma once

#include "PluginProcessor.h"

// The processor's private block reading, reached for the tests (the processor declares this
// struct a friend).
struct ProcessorTestAccess
{
    using BlockSettings = PellmarAudioProcessor::BlockSettings;

    static juce::uint32 linkChanges (const PellmarAudioProcessor& processor)    { return processor.linkChanges.load(); }

    // Runs one block as processBlock does, except that it reads each parameter's raw value
    // through readParameter (an ID in, the value out) and the count of link changes through
    // readLinkChanges; returns what the block played.
    template <typename ReadParameter, typename ReadLinkChanges>
    static BlockSettings processBlockReading (PellmarAudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                                              ReadParameter&& readParameter, ReadLinkChanges&& readLinkChanges)
    {
        return processor.processBlockReading (buffer, readParameter, readLinkChanges);
    }
};
