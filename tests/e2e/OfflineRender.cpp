// Runs PellmarAudioProcessor offline over interleaved stereo float32 samples, so that the
// end-to-end test can compare what the standalone application played with what the
// processor computes for the same input and parameters.
//
// Usage: TavikOfflineRender <input.f32> <output.f32> [parameterID=value ...]

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int numChannels = 2;

    int fail (const juce::String& message)
    {
        std::cerr << "TavikOfflineRender: " << message << std::endl;
        return 1;
    }
}

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (argc < 3)
        return fail ("usage: TavikOfflineRender <input.f32> <output.f32> [parameterID=value ...]");

    juce::MemoryBlock input;

    if (! juce::File (argv[1]).loadFileAsData (input))
        return fail ("cannot read " + juce::String (argv[1]));

    PellmarAudioProcessor processor;

    for (int i = 3; i < argc; ++i)
    {
        const juce::String setting (argv[i]);
        auto* parameter = processor.parameters.getParameter (setting.upToFirstOccurrenceOf ("=", false, false));

        if (parameter == nullptr || ! setting.containsChar ('='))
            return fail ("not a parameter setting: " + setting);

        const auto value = setting.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;

    // The running application has been fed silence long enough for every ramp to reach its target.
    for (int i = 0; i < 32; ++i)
    {
        block.clear();
        processor.processBlock (block, midi);
    }

    auto* samples = static_cast<float*> (input.getData());
    const auto numFrames = (int) (input.getSize() / (numChannels * sizeof (float)));

    for (int start = 0; start < numFrames; start += blockSize)
    {
        const auto length = juce::jmin (blockSize, numFrames - start);
        block.setSize (numChannels, length, false, false, true);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < length; ++i)
                block.setSample (c, i, samples[(start + i) * numChannels + c]);

        processor.processBlock (block, midi);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < length; ++i)
                samples[(start + i) * numChannels + c] = block.getSample (c, i);
    }

    if (! juce::File (argv[2]).replaceWithData (input.getData(), (size_t) numFrames * numChannels * sizeof (float)))
        return fail ("cannot write " + juce::String (argv[2]));

    return 0;
}
