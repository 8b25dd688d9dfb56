/*
 * Benchmarks the plugin processor against a hand-written reference chain, then prints how their
 * per-sample times compare. Both chains have the same `process (buffer, settings)` shape, so
 * `runBlocks` can time either one on the same fixed input and the same block-by-block settings.
 * `main` first checks that the two produce bit-identical output over 200 blocks. Only if they
 * match does it run the benchmarks through `RatioReporter`. That reporter collects each run's time
 * per sample and prints a ratio once both runs of a mode have reported.
 */
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include "PluginProcessor.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <map>

// processBlock on stereo 48 kHz blocks of 512 samples, with steady parameters and with the gains
// and the voicing blend ramping all the time, beside a plain loop doing the same arithmetic with
// the same JUCE smoothers and filters, every per-block constant hoisted and one channel at a time:
// the ratio of the two is what the processor's own structure costs.
namespace
{
    // Shared by both chains, the counters and the equality check; `ReferenceChain` also sizes its
    // per-channel state from `numChannels`.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    constexpr int numChannels = 2;

    // `Random` is seeded with 1, so every call returns the same buffer. `nextFloat` lies in [0,
    // 1), so every sample lies in [-0.25, 0.25).
    juce::AudioBuffer<float> makeInput()
    {
        juce::AudioBuffer<float> input (numChannels, blockSize);
        juce::Random random (1);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < blockSize; ++i)
                input.setSample (c, i, 0.5f * random.nextFloat() - 0.25f);

        return input;
    }

    // The settings of block n: steady, or flipping every block so that each ramp restarts.
    struct Settings
    {
        float knob, outputDb;
        bool micMode;
    };

    // Steady mode always returns 45 / +3 dB / mic on. Ramping mode returns 40 / -6 dB / mic off on
    // odd blocks, so block 0 gives 45, block 1 gives 40, block 2 gives 45 again.
    Settings settingsForBlock (bool ramping, juce::int64 block)
    {
        if (ramping && (block & 1) != 0)
            return { 40.0f, -6.0f, false };

        return { 45.0f, 3.0f, true };
    }

    //==============================================================================
    class ReferenceChain
    {
    public:
        // The four coefficient sets are built once and shared by both channels' filters. Gains
        // ramp over 0.02 s (960 samples) and the blend over 0.025 s (1200 samples). The bit-exact
        // check in `referenceMatchesProcessor` needs these start values and ramp times to agree
        // with the processor's own.
        ReferenceChain()
        {
            using Coefficients = juce::dsp::IIR::Coefficients<float>;
            const Coefficients::Ptr bands[] = {
                Coefficients::makeLowShelf   (sampleRate,   90.0f, 0.7071f, juce::Decibels::decibelsToGain (1.0f)),
                Coefficients::makePeakFilter (sampleRate,  450.0f, 1.0f,    juce::Decibels::decibelsToGain (-1.5f)),
                Coefficients::makePeakFilter (sampleRate, 1700.0f, 0.8f,    juce::Decibels::decibelsToGain (0.45f)),
                Coefficients::makeHighShelf  (sampleRate, 4000.0f, 0.7071f, juce::Decibels::decibelsToGain (1.4f)),
            };

            for (auto& channel : channels)
            {
                for (auto* gain : { &channel.inputGain, &channel.outputGain })
                {
                    gain->reset (sampleRate, 0.02);
                    gain->setCurrentAndTargetValue (1.0f);
                }

                channel.blend.reset (sampleRate, 0.025);
                channel.blend.setCurrentAndTargetValue (0.0f);

                for (size_t b = 0; b < channel.bands.size(); ++b)
                {
                    // `reset` clears each filter's history, so the first block starts from
                    // silence.
                    channel.bands[b].coefficients = bands[b];
                    channel.bands[b].reset();
                }
            }
        }

        // The clipper's headroom `h`, bias `b` and `t0 = tanh(b/h)` depend only on the knob, so
        // they are computed once per block. Per sample, `y = h·(tanh((x·g + b)/h) − t0) / (1 −
        // t0²)`. At x = 0 this gives tanh(b/h) − t0 = 0, so silence stays silent. Dividing by 1 −
        // t0², the slope of tanh at b/h, makes the curve's slope at zero equal to the gain g.
        void process (juce::AudioBuffer<float>& buffer, const Settings& settings)
        {
            const auto knob = settings.knob;
            const auto h = PellmarAudioProcessor::clipHeadroom (knob);
            const auto b = PellmarAudioProcessor::clipBias (knob);
            const auto t0 = std::tanh (b / h);
            const auto oneMinusT0Squared = 1.0f - t0 * t0;

            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                auto& channel = channels[(size_t) c];
                // The targets are set every block. A `SmoothedValue` given its current target
                // keeps the ramp it is on, so in steady mode this costs only the comparison.
                channel.inputGain.setTargetValue (juce::Decibels::decibelsToGain (PellmarAudioProcessor::inputKnobToGainDb (knob)));
                channel.outputGain.setTargetValue (juce::Decibels::decibelsToGain (settings.outputDb));
                channel.blend.setTargetValue (settings.micMode ? 1.0f : 0.0f);

                auto* samples = buffer.getWritePointer (c);
                // The DC filter state is copied into locals for the loop and written back
                // afterwards, so the next block continues from it.
                auto dcPrevIn = channel.dcPrevIn;
                auto dcPrevOut = channel.dcPrevOut;

                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const auto y = (h * (std::tanh ((samples[i] * channel.inputGain.getNextValue() + b) / h) - t0)) / oneMinusT0Squared;
                    // A one-pole DC blocker: `d[n] = y[n] − y[n−1] + 0.995·d[n−1]`.
                    const auto d = (y - dcPrevIn) + 0.995f * dcPrevOut;
                    dcPrevIn = y;
                    dcPrevOut = d;

                    // `e` passes through the four bands in series while `d` stays unequalised. For
                    // example, with blend m = 0.5, d = 0.2 and e = 0.4, the mixed value is 0.3.
                    // Each smoother advances exactly once per sample: input gain, then blend, then
                    // output gain.
                    auto e = d;

                    for (auto& band : channel.bands)
                        e = band.processSample (e);

                    const auto m = channel.blend.getNextValue();
                    samples[i] = (d + m * (e - d)) * channel.outputGain.getNextValue();
                }

                channel.dcPrevIn = dcPrevIn;
                channel.dcPrevOut = dcPrevOut;
            }
        }

    private:
        // One per channel. It holds the smoothers, the filters and the DC state that carry over
        // from block to block.
        struct Channel
        {
            juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> inputGain, outputGain;
            juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> blend;
            std::array<juce::dsp::IIR::Filter<float>, 4> bands;
            float dcPrevIn = 0.0f, dcPrevOut = 0.0f;
        };

        std::array<Channel, numChannels> channels;
    };

    //==============================================================================
    class ProcessorUnderTest
    {
    public:
        ProcessorUnderTest()
        {
            processor.prepareToPlay (sampleRate, blockSize);
        }

        void process (juce::AudioBuffer<float>& buffer, const Settings& settings)
        {
            // Plain atomic stores, as the parameters make them, so that no listener is timed.
            *processor.parameters.getRawParameterValue ("input") = settings.knob;
            *processor.parameters.getRawParameterValue ("output") = settings.outputDb;
            *processor.parameters.getRawParameterValue ("micMode") = settings.micMode ? 1.0f : 0.0f;
            processor.processBlock (buffer, midi);
        }

    private:
        PellmarAudioProcessor processor;
        juce::MidiBuffer midi;
    };

    // `makeCopyOf` restores the same input before every block, so neither chain feeds on its own
    // output. The copy is timed equally for both chains. `block` keeps counting so that ramping
    // mode alternates its settings.
    template <typename Chain>
    void runBlocks (benchmark::State& state, bool ramping)
    {
        Chain chain;
        const auto input = makeInput();
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::int64 block = 0;

        for (auto _ : state)
        {
            buffer.makeCopyOf (input, true);
            chain.process (buffer, settingsForBlock (ramping, block++));
            // These stop the compiler from discarding the processed buffer as unused.
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }

        // Time per sample and channel, and seconds of stereo audio processed per second.
        using Counter = benchmark::Counter;
        // `kIsIterationInvariantRate` multiplies the value by the iteration count and divides by
        // the elapsed time. `kInvert` turns that rate into seconds per sample. For example, 1024
        // sample-channels in 10 µs reads as about 9.8 ns. For `realtime`, one block is 512 / 48000
        // ≈ 0.0107 s of audio, so 10 µs per block reads as about 1067 times real time.
        state.counters["per sample/ch"] = Counter (numChannels * blockSize, Counter::kIsIterationInvariantRate | Counter::kInvert);
        state.counters["realtime"] = Counter (blockSize / sampleRate, Counter::kIsIterationInvariantRate);
    }

    void processBlock (benchmark::State& state, bool ramping)     { runBlocks<ProcessorUnderTest> (state, ramping); }
    void referenceLoop (benchmark::State& state, bool ramping)    { runBlocks<ReferenceChain> (state, ramping); }

    // These register as `processBlock/steady`, `processBlock/ramping` and so on, the names
    // `RatioReporter` looks up.
    BENCHMARK_CAPTURE (processBlock, steady, false);
    BENCHMARK_CAPTURE (processBlock, ramping, true);
    BENCHMARK_CAPTURE (referenceLoop, steady, false);
    BENCHMARK_CAPTURE (referenceLoop, ramping, true);

    // Stereo blocks of no samples: what a block costs before its first sample, reading the
    // parameters and setting the smoothers' targets and the clipper's shape.
    void emptyBlock (benchmark::State& state)
    {
        PellmarAudioProcessor processor;
        processor.prepareToPlay (sampleRate, blockSize);
        // A buffer of zero samples leaves every per-sample loop empty.
        juce::AudioBuffer<float> buffer (numChannels, 0);
        juce::MidiBuffer midi;

        for (auto _ : state)
        {
            processor.processBlock (buffer, midi);
            benchmark::ClobberMemory();
        }
    }

    BENCHMARK (emptyBlock);

    //==============================================================================
    // The comparison only means something while both do exactly the same sums.
    bool referenceMatchesProcessor()
    {
        // Settings change every third block, because of `block / 3`. Each hold lasts 1536 samples,
        // longer than either ramp, so both ramping and settled samples are compared. The `memcmp`
        // comparison is bitwise, so even a reordering of float operations that changes rounding
        // makes the check fail.
        ProcessorUnderTest processor;
        ReferenceChain reference;
        const auto input = makeInput();

        for (int block = 0; block < 200; ++block)
        {
            // Each chain gets its own fresh copy of the same input.
            auto a = input, b = input;
            processor.process (a, settingsForBlock (true, block / 3));
            reference.process (b, settingsForBlock (true, block / 3));

            for (int c = 0; c < numChannels; ++c)
                if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * blockSize) != 0)
                    return false;
        }

        return true;
    }

    // Prints the runs as usual, and each ratio as soon as both of its runs are in.
    class RatioReporter  : public benchmark::ConsoleReporter
    {
    public:
        // Only iteration runs are stored; aggregate rows are skipped. Whichever of a mode's two
        // runs arrives second triggers the printed ratio, for example 12 ns / 8 ns = 1.5. The
        // `processBlock` entry is then erased, so the same pair is not printed again.
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
                if (run.run_type == Run::RT_Iteration && run.counters.count ("per sample/ch") != 0)
                    timePerSample[run.benchmark_name()] = run.counters.at ("per sample/ch").value;

            for (auto mode : { "steady", "ramping" })
            {
                const auto processed = timePerSample.find (std::string ("processBlock/") + mode);
                const auto reference = timePerSample.find (std::string ("referenceLoop/") + mode);

                if (processed != timePerSample.end() && reference != timePerSample.end())
                {
                    GetOutputStream() << "processBlock / reference loop, " << mode << ": "
                                      << processed->second / reference->second << std::endl;
                    timePerSample.erase (processed);
                }
            }
        }

    private:
        std::map<std::string, double> timePerSample;
    };
}

// Benchmark flags are removed from `argv` by `Initialize`, and any argument left over ends the
// program with status 1. The equality check runs before any timing, so a mismatch produces no
// benchmark numbers at all.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    if (! referenceMatchesProcessor())
    {
        std::cerr << "The reference loop no longer computes what processBlock computes.\n";
        return 1;
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
