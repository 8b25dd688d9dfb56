#include "ProcessorTestAccess.h"
#include "SameSineInBothChannels.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

// An audio thread paced like a sound card runs processBlock while the message thread unlinks the
// channels by clicking LINK, or loads a linked state into an unlinked processor, again and again.
// The same sine goes into both channels, so any block in which channel 2's peak differs from
// channel 1's heard a half-done action: channel 2's own settings while they should be hidden.
// Prints, per action and buffer size, how many actions tore at least one block.
//
// An audio thread can also be preempted between two of the block's parameter reads, which an
// idle machine rarely shows: a pause after every read stands in for that.
//
//     TavikLinkRace [actions per run, default 3000] [pause after each read in µs, default 0]
namespace
{
    using Clock = std::chrono::steady_clock;

    constexpr float toleranceDb = 0.1f;

    class PacedAudioThread
    {
    public:
        PacedAudioThread (PellmarAudioProcessor& p, int samplesPerBlock, std::chrono::microseconds pauseAfterEachRead)
            : processor (p), blockSize (samplesPerBlock), pause (pauseAfterEachRead), sine (samplesPerBlock)
        {
            processor.prepareToPlay (SameSineInBothChannels::sampleRate, blockSize);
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
            return std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / SameSineInBothChannels::sampleRate));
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
            auto deadline = Clock::now();

            while (running)
            {
                deadline += period();
                std::this_thread::sleep_until (deadline);

                if (processNextBlock() > toleranceDb)
                    ++torn;

                ++blocks;
            }
        }

        float processNextBlock()
        {
            if (pause.count() == 0)
                return sine.processNextBlock (processor);

            auto readSlowly = [this] (auto read)
            {
                const auto value = read();
                std::this_thread::sleep_for (pause);
                return value;
            };

            auto readParameter = [&] (const char* id)
            {
                return readSlowly ([&] { return processor.parameters.getRawParameterValue (id)->load(); });
            };

            auto readLinkChanges = [&]
            {
                return readSlowly ([&] { return ProcessorTestAccess::linkChanges (processor); });
            };

            return sine.processNextBlockWith ([&] (juce::AudioBuffer<float>& buffer)
            {
                ProcessorTestAccess::processBlockReading (processor, buffer, readParameter, readLinkChanges);
            });
        }

        PellmarAudioProcessor& processor;
        const int blockSize;
        const std::chrono::microseconds pause;
        SameSineInBothChannels sine;
        std::atomic<bool> running { true };
        std::atomic<juce::int64> blocks { 0 }, torn { 0 };
        std::thread thread;
    };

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

    struct RaceOptions
    {
        int actions;
        std::chrono::microseconds pauseAfterEachRead;
    };

    // Before each action, prepareAction brings both channels to the same settings again, with
    // channel 2's own ones apart and hidden; prints how many actions tore a block.
    template <typename Prepare, typename Action>
    void race (const char* name, ProcessorWithEditor& fixture, const RaceOptions& options, int blockSize,
               Prepare&& prepareAction, Action&& action)
    {
        const auto actions = options.actions;
        PacedAudioThread audio (fixture.processor, blockSize, options.pauseAfterEachRead);
        std::mt19937 random ((unsigned) blockSize);
        int tornActions = 0;

        for (int i = 0; i < actions; ++i)
        {
            prepareAction();
            tornActions += tears (audio, random, action) ? 1 : 0;
        }

        std::printf ("%-22s %4d samples: %5d actions, %4d torn (%.2f %%), %lld torn blocks\n",
                     name, blockSize, actions, tornActions, 100.0 * tornActions / actions, (long long) audio.tornBlocks());
    }

    // Linked, channel 1 at 10 / 0 dB, channel 2's own hidden settings at 60 / +20 dB: click LINK off.
    void raceUnlinkClicks (const RaceOptions& options, int blockSize)
    {
        ProcessorWithEditor fixture;
        auto& linkButton = EditorTestAccess::linkButton (fixture.openEditor());
        fixture.set ("input", 10.0f);
        fixture.set ("output", 0.0f);

        race ("unlink click", fixture, options, blockSize,
              [&]
              {
                  if (! linkButton.getToggleState())
                      clickWithMouse (linkButton);

                  fixture.set ("inputR", 60.0f);
                  fixture.set ("outputR", 20.0f);
              },
              [&] { clickWithMouse (linkButton); });
    }

    // Unlinked at 10 / 0 dB on both channels: load a linked state whose channel 2 is at 60 / +20 dB.
    void raceLinkedStateLoads (const RaceOptions& options, int blockSize)
    {
        const auto linkedState = linkedStateWithLoudChannel2();
        ProcessorWithEditor fixture;
        fixture.openEditor();

        race ("linked-state load", fixture, options, blockSize,
              [&]
              {
                  // Channel 2 moves while still hidden, then the link goes off.
                  fixture.set ("input", 10.0f);
                  fixture.set ("inputR", 10.0f);
                  fixture.set ("outputR", 0.0f);
                  fixture.set ("micModeR", 0.0f);
                  fixture.set ("stereoLink", 0.0f);
              },
              [&] { fixture.loadState (linkedState); });
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const RaceOptions options { argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 3000,
                                std::chrono::microseconds (argc > 2 ? juce::jmax (0, std::atoi (argv[2])) : 0) };

    for (const auto blockSize : { 64, 512 })
    {
        raceUnlinkClicks (options, blockSize);
        raceLinkedStateLoads (options, blockSize);
    }

    return 0;
}
