#pragma once

#include "EditorTestAccess.h"

#include <algorithm>
#include <cmath>

// The same 220 Hz sine, 0.25 peak at 48 kHz, in both channels, block after block: any block whose
// channels come out apart heard the two channels' settings differ.
class SameSineInBothChannels
{
public:
    static constexpr double sampleRate = 48000.0;

    explicit SameSineInBothChannels (int samplesPerBlock)  : buffer (2, samplesPerBlock) {}

    // Processes the next block and returns how far apart the channels' peaks came out, in dB.
    float processNextBlock (juce::AudioProcessor& processor)
    {
        return processNextBlockWith ([&] (juce::AudioBuffer<float>& block) { processor.processBlock (block, midi); });
    }

    // The same, with the block processed by process (buffer).
    template <typename Process>
    float processNextBlockWith (Process&& process)
    {
        const auto numSamples = buffer.getNumSamples();

        for (int i = 0; i < numSamples; ++i, ++sampleIndex)
        {
            const auto x = 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * (double) sampleIndex / sampleRate);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }

        process (buffer);

        return std::abs (juce::Decibels::gainToDecibels (buffer.getMagnitude (1, 0, numSamples))
                         - juce::Decibels::gainToDecibels (buffer.getMagnitude (0, 0, numSamples)));
    }

    // Whether the last block came out the same in both channels, to the bit.
    bool channelsIdentical() const
    {
        const auto* left = buffer.getReadPointer (0);
        return std::equal (left, left + buffer.getNumSamples(), buffer.getReadPointer (1));
    }

private:
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::int64 sampleIndex = 0;
};

// Linked, channel 1 at 10 / 0 dB, channel 2's own settings saved at 60 / +20 dB and the other voicing.
inline juce::MemoryBlock linkedStateWithLoudChannel2()
{
    ProcessorWithEditor source;

    for (const auto& [id, value] : { std::pair { "input", 10.0f }, std::pair { "output", 0.0f },
                                     std::pair { "inputR", 60.0f }, std::pair { "outputR", 20.0f },
                                     std::pair { "micModeR", 1.0f } })
        source.set (id, value);

    return source.saveState();
}
