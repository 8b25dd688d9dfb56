#include "EditorTestAccess.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>

// An audio thread paced like a sound card runs processBlock while the message thread unlinks the
// channels by clicking LINK, or loads a linked state into an unlinked processor, again and again.
// The same sine goes into both channels, so any block in which channel 2's peak differs from
// channel 1's heard a half-done action: channel 2's own settings while they should be hidden.
// Prints, per action and buffer size, how many actions tore at least one block.
//
//     TavikLinkRace [actions per run, default 3000]
namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr double sampleRate = 48000.0;
    constexpr float toleranceDb = 0.1f;

    class PacedAudioThread
    {
    public:
        PacedAudioThread (PellmarAudioProcessor& p, int samplesPerBlock)
            : processor (p), blockSize (samplesPerBlock), buffer (2, samplesPerBlock)
        {
            processor.prepareToPlay (sampleRate, blockSize);
            thread = std::thread ([this] { run(); });
        }

        ~PacedAudioThread()
        {
            running = false;
            thread.join();
            processor.releaseResources();
        }

        Clock::duration period() const
        {
            return std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
        }

        juce::int64 blocksRun() const      { return blocks.load(); }
        juce::int64 tornBlocks() const     { return torn.load(); }

        void waitForBlocks (int count) const
        {
            for (const auto target = blocksRun() + count; blocksRun() < target;)
                std::this_thread::sleep_for (std::chrono::microseconds (100));
        }

    private:
        void run()
        {
            juce::MidiBuffer midi;
            auto deadline = Clock::now();

            while (running)
            {
                deadline += period();
                std::this_thread::sleep_until (deadline);

                for (int i = 0; i < blockSize; ++i, ++sampleIndex)
                {
                    const auto x = 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * (double) sampleIndex / sampleRate);
                    buffer.setSample (0, i, x);
                    buffer.setSample (1, i, x);
                }

                processor.processBlock (buffer, midi);

                const auto peak1 = buffer.getMagnitude (0, 0, blockSize);
                const auto peak2 = buffer.getMagnitude (1, 0, blockSize);

                if (std::abs (juce::Decibels::gainToDecibels (peak2, -200.0f) - juce::Decibels::gainToDecibels (peak1, -200.0f)) > toleranceDb)
                    ++torn;

                ++blocks;
            }
        }

        PellmarAudioProcessor& processor;
        const int blockSize;
        juce::AudioBuffer<float> buffer;
        juce::int64 sampleIndex = 0;
        std::atomic<bool> running { true };
        std::atomic<juce::int64> blocks { 0 }, torn { 0 };
        std::thread thread;
    };

    juce::ToggleButton& findLinkButton (juce::Component& editor)
    {
        for (auto* child : editor.getChildren())
            if (auto* button = dynamic_cast<juce::ToggleButton*> (child))
                if (button->getButtonText() == "LINK")
                    return *button;

        std::abort();
    }

    // Runs one action at a random point of the block period and reports whether any block tore.
    template <typename Action>
    bool tears (PacedAudioThread& audio, std::mt19937& random, Action&& action)
    {
        const auto periodMicroseconds = (int) std::chrono::duration_cast<std::chrono::microseconds> (audio.period()).count();
        std::this_thread::sleep_for (std::chrono::microseconds (std::uniform_int_distribution<> (0, periodMicroseconds) (random)));

        const auto tornBefore = audio.tornBlocks();
        action();
        audio.waitForBlocks (3);

        if (audio.tornBlocks() == tornBefore)
            return false;

        // Let the smoothers settle so that the next action starts from equal channels.
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        return true;
    }

    void report (const char* action, int blockSize, int actions, int tornActions, juce::int64 tornBlocks)
    {
        std::printf ("%-22s %4d samples: %5d actions, %4d torn (%.2f %%), %lld torn blocks\n",
                     action, blockSize, actions, tornActions, 100.0 * tornActions / actions, (long long) tornBlocks);
    }

    // Linked, channel 1 at 10 / 0 dB, channel 2's own hidden settings at 60 / +20 dB: click LINK off.
    void raceUnlinkClicks (int blockSize, int actions)
    {
        ProcessorWithEditor fixture;
        auto& linkButton = findLinkButton (fixture.openEditor());
        fixture.set ("input", 10.0f);
        fixture.set ("output", 0.0f);

        PacedAudioThread audio (fixture.processor, blockSize);
        std::mt19937 random (1);
        int tornActions = 0;

        for (int i = 0; i < actions; ++i)
        {
            fixture.set ("inputR", 60.0f);
            fixture.set ("outputR", 20.0f);
            tornActions += tears (audio, random, [&] { clickWithMouse (linkButton); }) ? 1 : 0;
            clickWithMouse (linkButton);
        }

        report ("unlink click", blockSize, actions, tornActions, audio.tornBlocks());
    }

    // Unlinked at 10 / 0 dB on both channels: load a linked state whose channel 2 is at 60 / +20 dB.
    void raceLinkedStateLoads (int blockSize, int actions)
    {
        ProcessorWithEditor source;
        source.set ("input", 10.0f);
        source.set ("inputR", 60.0f);
        source.set ("outputR", 20.0f);
        const auto linkedState = source.saveState();

        ProcessorWithEditor fixture;
        fixture.openEditor();

        PacedAudioThread audio (fixture.processor, blockSize);
        std::mt19937 random (2);
        int tornActions = 0;

        for (int i = 0; i < actions; ++i)
        {
            // Back to unlinked and equal, channel 2 moved while still hidden.
            fixture.set ("input", 10.0f);
            fixture.set ("inputR", 10.0f);
            fixture.set ("outputR", 0.0f);
            fixture.set ("stereoLink", 0.0f);
            tornActions += tears (audio, random, [&] { fixture.loadState (linkedState); }) ? 1 : 0;
        }

        report ("linked-state load", blockSize, actions, tornActions, audio.tornBlocks());
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto actions = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 3000;

    for (const auto blockSize : { 64, 512 })
    {
        raceUnlinkClicks (blockSize, actions);
        raceLinkedStateLoads (blockSize, actions);
    }

    return 0;
}
