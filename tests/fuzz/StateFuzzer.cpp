// Loads arbitrary bytes as a saved state. Besides the sanitizers' own checks it aborts when
// a load changes a state it should have left alone, applies a block only in part, gives other
// values when repeated, or leaves the processor producing NaN or infinite samples.

#include "PluginProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace
{
    constexpr int blockSize = 64;

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;

    void require (bool condition, const char* invariant)
    {
        if (! condition)
        {
            std::fprintf (stderr, "State fuzzer invariant broken: %s\n", invariant);
            std::abort();
        }
    }

    juce::MemoryBlock saveState (PellmarAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    std::vector<float> parameterValues (PellmarAudioProcessor& processor)
    {
        std::vector<float> values;

        for (auto* parameter : processor.getParameters())
            values.push_back (parameter->getValue());

        return values;
    }

    // A state away from the defaults, so that a load that resets something shows.
    void moveAwayFromDefaults (PellmarAudioProcessor& processor)
    {
        for (const auto& [id, normalisedValue] : { std::pair { "input", 0.2f }, { "outputR", 0.6f }, { "micModeR", 1.0f }, { "stereoLink", 0.0f } })
            processor.parameters.getParameter (id)->setValueNotifyingHost (normalisedValue);

        processor.parameters.state.setProperty ("uiCompact", true, nullptr);
    }

    // The block's document when its header and root tag make it a state block; the processor
    // has accepted the text already, so it is safe to parse here.
    std::unique_ptr<juce::XmlElement> parseAcceptedBlock (const juce::uint8* data, int size)
    {
        if (size < 9 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
            return {};

        const auto length = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (data + 4));

        if (length < 1)
            return {};

        auto xml = juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (data) + 8, juce::jmin (size - 8, length)));
        return xml != nullptr && xml->hasTagName ("PARAMETERS") ? std::move (xml) : nullptr;
    }

    // The saved tree is the block's tree, whatever the load added after its children.
    bool isAppliedWhole (const juce::XmlElement& loaded, const juce::MemoryBlock& saved)
    {
        const auto state = juce::ValueTree::fromXml (*PellmarAudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize()));
        // Through the writer, as the saved state went, so that repeated attributes collapse alike.
        const auto block = juce::ValueTree::fromXml (*juce::ValueTree::fromXml (loaded).createXml());

        if (state.getType() != block.getType() || state.getNumProperties() != block.getNumProperties()
             || state.getNumChildren() < block.getNumChildren())
            return false;

        for (int i = 0; i < block.getNumProperties(); ++i)
            if (state[block.getPropertyName (i)].toString() != block[block.getPropertyName (i)].toString())
                return false;

        for (int i = 0; i < block.getNumChildren(); ++i)
            if (state.getChild (i).getType() != block.getChild (i).getType()
                 || state.getChild (i)["id"].toString() != block.getChild (i)["id"].toString())
                return false;

        return true;
    }

    bool producesFiniteOutput (PellmarAudioProcessor& processor)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        for (int block = 0; block < 2; ++block)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, 0.8f * std::sin (0.05f * (float) (i + c * 7)));

            processor.processBlock (buffer, midi);

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        return false;
        }

        return true;
    }
}

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The parameter tree runs a timer, which needs a message manager, as in the application.
    juceInitialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();

    // A first processor brings JUCE's own singletons into being, so that the shutdown registered
    // after it runs before they are destroyed at exit.
    PellmarAudioProcessor { };
    std::atexit ([] { juceInitialiser.reset(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const juce::uint8* data, size_t size)
{
    const auto sizeInBytes = (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max());

    PellmarAudioProcessor processor;
    processor.prepareToPlay (44100.0, blockSize);
    moveAwayFromDefaults (processor);
    const auto before = saveState (processor);

    processor.setStateInformation (data, sizeInBytes);
    const auto after = saveState (processor);

    if (after != before)
    {
        const auto loaded = parseAcceptedBlock (data, sizeInBytes);
        require (loaded != nullptr, "a block that is not a state changed nothing");
        require (isAppliedWhole (*loaded, after), "a state block is applied whole");
    }

    const auto loadedValues = parameterValues (processor);
    processor.setStateInformation (data, sizeInBytes);
    require (parameterValues (processor) == loadedValues, "loading the same block again gives the same values");

    require (producesFiniteOutput (processor), "the output stays finite");
    return 0;
}
