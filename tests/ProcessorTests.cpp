/*
 * Tests the processor from outside: how the input knob maps to gain, clip headroom and bias, which
 * layouts it accepts and which parameters it offers, how the chain handles silence, constants,
 * non-finite values and very low rates, the lengths of its gain and blend ramps, the noise
 * generator, randomised validation runs and real-time conduct. Global operator new, both deletes
 * and pthread_mutex_lock are replaced so that a thread-local flag can count the heap calls and
 * locks made inside one processBlock call. The helpers set parameters in their own units, fill and
 * process buffers, and compare samples exactly, because the expected output is fixed to the bit.
 */
#include <gtest/gtest.h>
#include "PluginProcessor.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <limits>
#include <new>
#include <pthread.h>
#include <vector>

//==============================================================================
// Counts heap allocations and mutex locks made by the thread that has set the flag, for the
// real-time tests below; everything else passes straight through.
namespace
{
    // thread_local, so only the thread that raises the flag is counted; allocations and locks on
    // any other thread are not counted.
    thread_local bool countingCalls = false;
    // Atomic because the hooks can run on any thread, even though only the flagged thread adds to
    // the counts.
    std::atomic<int> heapCalls { 0 };
    std::atomic<int> lockCalls { 0 };
}

// Every allocation of the program goes through here. A size of zero is raised to one, because
// malloc (0) may return null, and that would be taken for a failure and throw.
void* operator new (std::size_t size)
{
    if (countingCalls)
        ++heapCalls;

    if (auto* memory = std::malloc (size == 0 ? 1 : size))
        return memory;

    // Unlike the library's form, this one calls no new handler before throwing.
    throw std::bad_alloc();
}

namespace
{
    // Both forms of delete come here, so freeing memory counts as a heap call as well: a
    // processBlock that only frees also fails the real-time test.
    void release (void* memory) noexcept
    {
        if (countingCalls)
            ++heapCalls;

        std::free (memory);
    }
}

#ifndef __cpp_sized_deallocation
// <new> declares the sized form only where sized deallocation is on, which clang leaves off.
void operator delete (void* memory, std::size_t) noexcept;
#endif

void operator delete (void* memory) noexcept                 { release (memory); }
// The sized form is replaced too, so that deletes the compiler passes a size to are counted and
// freed by the same std::free.
void operator delete (void* memory, std::size_t) noexcept    { release (memory); }

// Stands in for the C library's function across the whole program. The first call looks up the
// next definition in lookup order (RTLD_NEXT), which is the real one, and keeps it for later
// calls.
extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    using LockFunction = int (*) (pthread_mutex_t*);
    // Atomic because the first calls may come from several threads at once; if two of them look it
    // up together, both store the same pointer.
    static std::atomic<LockFunction> realLock { nullptr };

    if (realLock.load() == nullptr)
        realLock = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));

    if (countingCalls)
        ++lockCalls;

    // Each lock still goes to the real mutex, so the rest of the program locks as usual while it
    // is being counted.
    return realLock.load() (mutex);
}

//==============================================================================
namespace
{
    // The output is pinned to the bit, so samples are compared exactly: std::equal_to is ==
    // without the -Wfloat-equal warning of JUCE 8's recommended flags.
    constexpr std::equal_to<float> sameFloat {};

    // Sets a parameter in its own units, as the editor or a host would.
    void set (PellmarAudioProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        // convertTo0to1 turns the value into the 0..1 range the parameter stores, and the
        // parameter then snaps it to its interval. For example, input 30 on the range 0..60
        // becomes 0.5, and 12.34 comes back as 12.3.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Fills every channel with the constant level, runs one processBlock with no MIDI and returns
    // the processed buffer. A buffer with zero samples still makes a full processBlock call.
    juce::AudioBuffer<float> process (PellmarAudioProcessor& processor, int numChannels, int numSamples, float level = 0.25f)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), level, numSamples);

        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return buffer;
    }

    // Walks the length of a, so b must have at least as many samples. scale multiplies b: -1
    // checks for an inverted copy, and a gain checks for a scaled one.
    bool sameSamples (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB, float scale = 1.0f)
    {
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (! sameFloat (a.getSample (channelA, i), b.getSample (channelB, i) * scale))
                return false;

        return true;
    }

    // Used wherever the test only asks that nothing blew up: a single NaN or infinity on any
    // channel fails it.
    bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                    return false;

        return true;
    }

    // The first sample from which `block` equals `reference` times `scale`: where a ramp has ended.
    int settledFrom (const juce::AudioBuffer<float>& block, const juce::AudioBuffer<float>& reference, int channel, float scale = 1.0f)
    {
        // Walks back from the end while the samples still match, and returns the index just after
        // the last sample that differs. That is 0 if every sample matches. If sample 958 is the
        // last one that differs, the result is 959.
        auto end = block.getNumSamples();

        while (end > 0 && sameFloat (block.getSample (channel, end - 1), reference.getSample (channel, end - 1) * scale))
            --end;

        return end;
    }

    // 10^(-60/20) = 0.001. A block at -60 dB is compared with a unity block scaled by this, so the
    // two agree only once the ramp has reached its target.
    const auto minus60dB = juce::Decibels::decibelsToGain (-60.0f);
}

//==============================================================================
struct CurvePoint
{
    // One row of the expected curves: the knob position, and the gain in dB, clip headroom and
    // clip bias it must give.
    float knob, gainDb, headroom, bias;
};

// The table shows gain rising from -18 dB at 0 to 21 dB at 60. Headroom holds at 4 up to knob 30
// and then falls. Bias is zero up to 25, rises to 0.01 at 55 and holds there. Each quantity is
// checked to a tolerance that suits its scale.
TEST (ProcessorCurves, KnobMapsToGainHeadroomAndBias)
{
    const CurvePoint points[] = {
        {  0.0f, -18.0f,      4.0f,  0.0f },
        { 10.0f, -11.0f,      4.0f,  0.0f },
        { 20.0f,  -3.0f,      4.0f,  0.0f },
        { 25.0f,  -1.5f,      4.0f,  0.0f },
        { 30.0f,   0.0f,      4.0f,  0.0016667f },
        { 35.0f,   4.0f,      2.42f, 0.0033333f },
        { 40.0f,   8.0f,      0.84f, 0.005f },
        { 45.0f,  11.333333f, 0.6126667f, 0.0066667f },
        { 50.0f,  14.666666f, 0.3853333f, 0.0083333f },
        { 55.0f,  18.0f,      0.158f, 0.01f },
        { 60.0f,  21.0f,      0.12f,  0.01f },
    };

    for (const auto& p : points)
    {
        // Labels any failure in the loop with the knob position that caused it.
        SCOPED_TRACE (p.knob);
        EXPECT_NEAR (PellmarAudioProcessor::inputKnobToGainDb (p.knob), p.gainDb, 1.0e-5f);
        EXPECT_NEAR (PellmarAudioProcessor::clipHeadroom (p.knob), p.headroom, 1.0e-6f);
        EXPECT_NEAR (PellmarAudioProcessor::clipBias (p.knob), p.bias, 1.0e-7f);
    }

    // Unity at the default knob, and the last headroom span is the float difference 0.12f - 0.158f:
    // the nearest float to -0.038 would miss 0.12 at 60 by one step.
    EXPECT_EQ (juce::Decibels::decibelsToGain (PellmarAudioProcessor::inputKnobToGainDb (30.0f)), 1.0f);
    EXPECT_EQ (PellmarAudioProcessor::clipHeadroom (60.0f), 0.12f);
    // 58 lies three fifths of the way from 55 to 60: 0.158 + 0.6 × (0.12 - 0.158) ≈ 0.1352.
    // Requiring this exact float fixes the order of the float operations in the last span.
    EXPECT_EQ (PellmarAudioProcessor::clipHeadroom (58.0f), 0.1351999938f);
}

// A huge input drives tanh to ±1, so the output is the clipper's limit h/(1 + t0) above and -h/(1
// - t0) below, with t0 = tanh(b/h). At knob 30, h = 4 and b ≈ 0.0016667 give t0 ≈ 0.000417, so the
// limits are 3.99833 and -4.00167. The bias makes them uneven.
TEST (ProcessorCurves, ClipLimitsFollowTheKnob)
{
    struct Limits { float knob, positive, negative; };

    for (const auto& limits : { Limits { 30.0f, 3.99833f, -4.00167f }, Limits { 40.0f, 0.83503f, -0.84503f },
                                Limits { 55.0f, 0.14861f, -0.16866f }, Limits { 60.0f, 0.11079f, -0.13088f } })
    {
        SCOPED_TRACE (limits.knob);

        // A huge first sample saturates the clipper; the DC blocker and the plain path pass it as it is.
        for (auto [level, limit] : { std::pair { 1.0e4f, limits.positive }, std::pair { -1.0e4f, limits.negative } })
        {
            // A new processor for each sign, so the DC blocker starts from zero and its first
            // output equals the clipper's output.
            PellmarAudioProcessor processor;
            set (processor, "input", limits.knob);
            processor.prepareToPlay (48000.0, 512);
            const auto out = process (processor, 2, 1, level);
            EXPECT_NEAR (out.getSample (0, 0), limit, 1.0e-5f);
            // The link is on by default, so channel 2 follows channel 1 exactly.
            EXPECT_EQ (out.getSample (1, 0), out.getSample (0, 0));
        }
    }
}

TEST (ProcessorCurves, KnobBeyondItsRangeActsAsItsEnd)
{
    // The parameter itself never leaves 0..60, so the value is stored directly.
    auto run = [] (float knob)
    {
        PellmarAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        *processor.parameters.getRawParameterValue ("input") = knob;
        return process (processor, 1, 1024, 0.5f);
    };

    // The knob is clamped to 0..60: -5 must sound exactly like 0, and 75 exactly like 60.
    EXPECT_TRUE (sameSamples (run (-5.0f), 0, run (0.0f), 0));
    EXPECT_TRUE (sameSamples (run (75.0f), 0, run (60.0f), 0));
}

TEST (ProcessorCurves, PlainPathMatchesThePerSampleFormula)
{
    // The clipper's constants are computed once per block; the result must be bit for bit the
    // formula evaluated afresh at every sample, followed by the DC blocker.
    for (auto knob : { 0.0f, 27.3f, 42.1f, 58.0f, 60.0f })
    {
        SCOPED_TRACE (knob);
        PellmarAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        set (processor, "input", knob);
        // The knob is read back after set has snapped it to tenths, so the formula below uses the
        // very value the processor reads.
        knob = processor.parameters.getRawParameterValue ("input")->load();

        // A fixed seed gives the same input on every run. Values in ±1.5 go past unity, so the
        // clipper does real work.
        juce::Random random (7);
        juce::AudioBuffer<float> buffer (1, 2048);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, i, 3.0f * random.nextFloat() - 1.5f);

        // A copy of the input is kept, because processBlock writes its result over the buffer.
        const auto input = buffer;
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        // The processor was prepared at the default knob of 30, whose gain is exactly unity.
        // Setting the knob afterwards makes the gain ramp multiplicatively from 1 over 20 ms,
        // which is 960 samples at 48 kHz, and this copy follows the same path.
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> gain (1.0f);
        gain.reset (48000.0, 0.02);
        gain.setTargetValue (juce::Decibels::decibelsToGain (PellmarAudioProcessor::inputKnobToGainDb (knob)));
        auto previousIn = 0.0f, previousOut = 0.0f;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto h = PellmarAudioProcessor::clipHeadroom (knob);
            const auto b = PellmarAudioProcessor::clipBias (knob);
            // t0 is what the clipper gives for zero input. Subtracting it keeps silence at zero,
            // and dividing by 1 - t0², the slope of tanh at b/h, sets the small-signal gain back
            // to one.
            const auto t0 = std::tanh (b / h);
            const auto y = (h * (std::tanh ((input.getSample (0, i) * gain.getNextValue() + b) / h) - t0)) / (1.0f - t0 * t0);
            // A one-pole DC blocker: d[n] = y[n] - y[n-1] + 0.995 d[n-1].
            const auto d = (y - previousIn) + 0.995f * previousOut;
            previousIn = y;
            previousOut = d;

            // ASSERT stops at the first sample that differs, rather than reporting every sample
            // after it.
            ASSERT_EQ (buffer.getSample (0, i), d) << "sample " << i;
        }
    }
}

TEST (ProcessorCurves, VoicingIsTheFourBandEqOnThePlainPath)
{
    // An impulse through the plain and through the voiced path.
    auto render = [] (float micMode)
    {
        PellmarAudioProcessor processor;
        // micMode is set before prepareToPlay, so the voicing is fully on from the first sample
        // and does not blend in.
        set (processor, "micMode", micMode);
        processor.prepareToPlay (44100.0, 512);

        juce::AudioBuffer<float> buffer (1, 1024);
        buffer.clear();
        // A single 0.5 impulse on silence; the voiced response must be the plain response passed
        // through the four bands in series.
        buffer.setSample (0, 0, 0.5f);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return buffer;
    };

    const auto plain = render (0.0f);
    const auto voiced = render (1.0f);

    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    // Low shelf at 90 Hz +1 dB, peaks at 450 Hz -1.5 dB and 1700 Hz +0.45 dB, high shelf at 4 kHz
    // +1.4 dB, all at the same 44.1 kHz rate as the render.
    juce::dsp::IIR::Filter<float> bands[] = {
        { Coefficients::makeLowShelf   (44100.0,   90.0f, 0.7071f, juce::Decibels::decibelsToGain (1.0f)) },
        { Coefficients::makePeakFilter (44100.0,  450.0f, 1.0f,    juce::Decibels::decibelsToGain (-1.5f)) },
        { Coefficients::makePeakFilter (44100.0, 1700.0f, 0.8f,    juce::Decibels::decibelsToGain (0.45f)) },
        { Coefficients::makeHighShelf  (44100.0, 4000.0f, 0.7071f, juce::Decibels::decibelsToGain (1.4f)) },
    };

    for (int i = 0; i < plain.getNumSamples(); ++i)
    {
        const auto d = plain.getSample (0, i);
        auto e = d;

        for (auto& band : bands)
            e = band.processSample (e);

        // Written as d + (e - d) rather than e, because in floats the two can round differently;
        // this pins the form of the blend when it is fully on.
        ASSERT_EQ (voiced.getSample (0, i), d + (e - d)) << "sample " << i;
    }
}

//==============================================================================
TEST (ProcessorFrame, FixedAnswers)
{
    PellmarAudioProcessor processor;

    EXPECT_EQ (processor.getName(), juce::String ("TAVIK 60"));
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);

    // Neither call may have any effect: there is a single unnamed program, and a name at an index
    // out of range also comes back empty.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "Lead");
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
    EXPECT_TRUE (processor.getProgramName (5).isEmpty());
}

// Only equal mono or equal stereo in and out are accepted. A missing or disabled bus, LCR, and two
// discrete channels are refused, because the check goes by channel set and not by count.
TEST (ProcessorFrame, AcceptsOnlyMatchingMonoOrStereo)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool hasBuses, accepted; };

    const Case cases[] = {
        { Set::mono(),               Set::mono(),               true,  true },
        { Set::stereo(),             Set::stereo(),             true,  true },
        { Set::mono(),               Set::stereo(),             true,  false },
        { Set::stereo(),             Set::mono(),               true,  false },
        { Set::disabled(),           Set::stereo(),             true,  false },
        { Set::disabled(),           Set::disabled(),           true,  false },
        { Set::disabled(),           Set::disabled(),           false, false },
        { Set::createLCR(),          Set::createLCR(),          true,  false },
        { Set::discreteChannels (2), Set::discreteChannels (2), true,  false },
    };

    PellmarAudioProcessor processor;

    for (const auto& c : cases)
    {
        // A default layout has no buses, and the case without buses checks that it is refused.
        juce::AudioProcessor::BusesLayout layout;

        if (c.hasBuses)
        {
            layout.inputBuses.add (c.in);
            layout.outputBuses.add (c.out);
        }

        SCOPED_TRACE ((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted);
    }
}

TEST (ProcessorParameters, TenParametersInOrder)
{
    struct Row { const char* id; const char* utf8Name; bool isSwitch; float start, end, defaultValue; };

    const Row rows[] = {
        { "input",      "Input L / Mono",           false,   0.0f, 60.0f, 30.0f },
        { "output",     "Output L / Mono",          false, -60.0f, 20.0f,  0.0f },
        { "polarity",   "Phase L / Mono \xc3\x98",  true,    0.0f,  1.0f,  0.0f },
        { "inputR",     "Input R",                  false,   0.0f, 60.0f, 30.0f },
        { "outputR",    "Output R",                 false, -60.0f, 20.0f,  0.0f },
        { "polarityR",  "Phase R \xc3\x98",         true,    0.0f,  1.0f,  0.0f },
        { "stereoLink", "Link L to R",              true,    0.0f,  1.0f,  1.0f },
        { "noise",      "Analog",                   true,    0.0f,  1.0f,  0.0f },
        { "micMode",    "Mic / Boost L / Mono",     true,    0.0f,  1.0f,  0.0f },
        { "micModeR",   "Mic / Boost R",            true,    0.0f,  1.0f,  0.0f },
    };

    PellmarAudioProcessor processor;
    const auto& list = processor.getParameters();
    // ASSERT, so the loop below never indexes rows beyond the table.
    ASSERT_EQ (list.size(), (int) std::size (rows));
    EXPECT_EQ (processor.parameters.state.getType().toString(), juce::String ("PARAMETERS"));

    for (int i = 0; i < list.size(); ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.id);

        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (list[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->paramID, juce::String (row.id));
        EXPECT_EQ (parameter->getVersionHint(), 1);
        // A length limit of 100 is large enough that the full name is compared.
        EXPECT_EQ (parameter->getName (100), juce::String::fromUTF8 (row.utf8Name));
        EXPECT_EQ (parameter->getLabel(), juce::String (row.isSwitch ? "" : "dB"));
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr, row.isSwitch);

        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        // Before any change, the raw values equal each parameter's default.
        EXPECT_EQ (processor.parameters.getRawParameterValue (row.id)->load(), row.defaultValue);

        if (! row.isSwitch)
        {
            EXPECT_FLOAT_EQ (range.interval, 0.1f);
            EXPECT_EQ (range.skew, 1.0f);
        }
    }

    // The UTF-8 pair for Ø counts as one character, which shows the name is decoded and not taken
    // as bytes.
    EXPECT_EQ (juce::String::fromUTF8 ("Phase R \xc3\x98").length(), 9);
}

TEST (ProcessorParameters, KnobsMapLinearlyAndSnapToTenths)
{
    PellmarAudioProcessor processor;
    auto* input  = processor.parameters.getParameter ("input");
    auto* output = processor.parameters.getParameter ("output");
    auto raw = [&processor] (const char* id) { return processor.parameters.getRawParameterValue (id)->load(); };

    // The range 0..60 is linear, so normalised 0.5 gives 30.
    input->setValueNotifyingHost (0.5f);
    EXPECT_FLOAT_EQ (raw ("input"), 30.0f);

    // The range -60..20 spans 80 dB, so 0.75 gives -60 + 60 = 0 dB.
    for (auto [normalised, db] : { std::pair { 0.0f, -60.0f }, std::pair { 0.75f, 0.0f }, std::pair { 1.0f, 20.0f } })
    {
        output->setValueNotifyingHost (normalised);
        EXPECT_NEAR (raw ("output"), db, 1.0e-5f);
    }

    set (processor, "input", 12.34f);
    EXPECT_NEAR (raw ("input"), 12.3f, 1.0e-5f);
}

//==============================================================================
TEST (ProcessorChain, SilenceStaysSilentAtDefaults)
{
    PellmarAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    // With the noise switch off by default, one second of zeros must come out exactly zero; an
    // all-zero buffer has the min-max range (0, 0).
    const auto out = process (processor, 2, 48000, 0.0f);

    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (out.findMinMax (c, 0, out.getNumSamples()), juce::Range<float>());
}

// The DC blocker pulls a constant 0.5 down to nothing within one second, with the voicing off and
// on. The first sample must still be clearly present.
TEST (ProcessorChain, ConstantInputDecaysToZero)
{
    for (auto micMode : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (micMode);
        PellmarAudioProcessor processor;
        set (processor, "micMode", micMode);
        processor.prepareToPlay (48000.0, 512);

        const auto out = process (processor, 2, 48000, 0.5f);
        EXPECT_GT (std::abs (out.getSample (0, 0)), 0.1f);
        EXPECT_LT (std::abs (out.getSample (0, 47999)), 1.0e-6f);
    }
}

// A switch is on only above 0.5: 0.5 must sound like off, and 0.51 must not.
TEST (ProcessorChain, SwitchesAtExactlyHalfAreOff)
{
    // The parameters only ever hold 0 or 1 for a switch, so the value is stored directly.
    auto run = [] (const char* id, float value)
    {
        PellmarAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        *processor.parameters.getRawParameterValue (id) = value;
        return process (processor, 2, 2048);
    };

    for (auto id : { "polarity", "noise", "micMode" })
    {
        SCOPED_TRACE (id);
        const auto off = run (id, 0.0f);
        EXPECT_TRUE (sameSamples (run (id, 0.5f), 0, off, 0));
        EXPECT_FALSE (sameSamples (run (id, 0.51f), 0, off, 0));
    }
}

TEST (ProcessorChain, LinkMakesChannelTwoFollowChannelOneButKeepsItsPhase)
{
    struct Case { float link, polarityR; bool followsLeft; float sign; };

    // With the link on, channel 2 copies channel 1 except for its own phase, so it matches channel
    // 1 times +1 or -1. With the link off, channel 2's own settings make it differ.
    for (const auto& c : { Case { 1.0f, 0.0f, true, 1.0f }, Case { 1.0f, 1.0f, true, -1.0f }, Case { 0.0f, 0.0f, false, 1.0f } })
    {
        SCOPED_TRACE (::testing::Message() << "link " << c.link << ", phase R " << c.polarityR);
        PellmarAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        set (processor, "stereoLink", c.link);
        set (processor, "polarityR", c.polarityR);
        // Each side gets different settings, so that whether channel 2 follows channel 1 shows in
        // the samples.
        set (processor, "input", 20.0f);   set (processor, "inputR", 50.0f);
        set (processor, "output", 5.0f);   set (processor, "outputR", -10.0f);
        set (processor, "micMode", 0.0f);  set (processor, "micModeR", 1.0f);

        const auto out = process (processor, 2, 4096);
        EXPECT_EQ (sameSamples (out, 1, out, 0, c.sign), c.followsLeft);
    }
}

TEST (ProcessorChain, ExtraChannelsPassThroughUntouched)
{
    PellmarAudioProcessor stereo, surround;

    for (auto* processor : { &stereo, &surround })
    {
        processor->prepareToPlay (48000.0, 512);
        set (*processor, "stereoLink", 0.0f);
        set (*processor, "inputR", 45.0f);
    }

    const auto expected = process (stereo, 2, 1024);
    // A third channel beyond stereo must leave untouched, and the first two must match a plain
    // stereo run.
    const auto out = process (surround, 3, 1024);

    EXPECT_TRUE (sameSamples (out, 0, expected, 0));
    EXPECT_TRUE (sameSamples (out, 1, expected, 1));
    EXPECT_EQ (out.findMinMax (2, 0, out.getNumSamples()), juce::Range<float> (0.25f, 0.25f));
}

TEST (ProcessorChain, NonFiniteParameterValuesNeverReachTheOutput)
{
    // The parameters pass NaN on to the values that processBlock reads.
    {
        PellmarAudioProcessor processor;
        // Shows that a NaN reaches the raw value, so the processor cannot rely on the parameters
        // to stop it.
        processor.parameters.getParameter ("output")->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        ASSERT_TRUE (std::isnan (processor.parameters.getRawParameterValue ("output")->load()));
    }

    const char* ids[] = { "input", "output", "polarity", "inputR", "outputR", "polarityR", "stereoLink", "noise", "micMode", "micModeR" };

    for (auto id : ids)
    {
        for (auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() })
        {
            SCOPED_TRACE (id + std::string (" = ") + std::to_string (bad));
            PellmarAudioProcessor processor;
            // Noise and voicing are switched on so that their paths also meet the bad value.
            set (processor, "noise", 1.0f);
            set (processor, "micMode", 1.0f);
            processor.prepareToPlay (48000.0, 512);

            auto& raw = *processor.parameters.getRawParameterValue (id);
            const auto good = raw.load();
            // The bad value is written straight into the raw value. After it is put back, a second
            // block checks that no filter or ramp state stayed poisoned.
            raw = bad;
            EXPECT_TRUE (allFinite (process (processor, 2, 2048, 0.5f)));
            raw = good;
            EXPECT_TRUE (allFinite (process (processor, 2, 2048, -0.5f)));
        }
    }
}

TEST (ProcessorChain, LowSampleRatesStayStable)
{
    // At 8 kHz and below the upper bands sit on or beyond Nyquist: loud noise, mostly at Nyquist,
    // must neither blow up nor leave a ringing tail once the input falls silent.
    for (auto rate : { 8000.0, 6000.0, 3400.0, 1000.0, 100.0 })
    {
        SCOPED_TRACE (rate);
        PellmarAudioProcessor processor;
        set (processor, "micMode", 1.0f);
        processor.prepareToPlay (rate, 512);

        juce::Random random (1);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int block = 0; block < 200; ++block)
        {
            // 100 loud blocks and then 100 silent ones; only the last silent block must have
            // decayed below 1e-6.
            const auto level = block < 100 ? 1.0f : 0.0f;

            // Even samples are +1 and odd samples are random negatives, which puts most of the
            // energy at Nyquist.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, level * ((i & 1) == 0 ? 1.0f : -random.nextFloat()));

            processor.processBlock (buffer, midi);
            ASSERT_TRUE (allFinite (buffer));
            // A bound on every block, so a filter that is building up fails early and does not
            // show up only as infinity.
            ASSERT_LT (buffer.getMagnitude (0, buffer.getNumSamples()), 6.0f);
        }

        EXPECT_LT (buffer.getMagnitude (0, buffer.getNumSamples()), 1.0e-6f);
    }
}

TEST (ProcessorChain, ANaNSampleIsForgottenLikeASilentOne)
{
    // One NaN sample from upstream, against the same input with that sample silent: the output
    // must stay finite and come back to the silent-sample output within 100 ms.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512, numBlocks = 16, poisonedBlock = 3;
    // 4800 samples, which is 100 ms at 48 kHz.
    constexpr int settleSamples = (int) (sampleRate / 10);

    for (int numChannels : { 1, 2 })
    {
        for (bool micMode : { false, true })
        {
            for (int position : { 0, blockSize / 2, blockSize - 1 })
            {
                SCOPED_TRACE (testing::Message() << numChannels << " channel(s), micMode " << micMode << ", sample " << position);

                PellmarAudioProcessor poisoned, silent;
                // The input is drawn once per block and copied for both processors, so the only
                // difference between them is the one sample.
                juce::Random random (3);
                std::vector<juce::AudioBuffer<float>> outputs[2];

                for (auto* processor : { &poisoned, &silent })
                {
                    set (*processor, "noise", 1.0f);
                    set (*processor, "micMode", micMode ? 1.0f : 0.0f);
                    set (*processor, "input", 50.0f);
                    processor->prepareToPlay (sampleRate, blockSize);
                }

                for (int block = 0; block < numBlocks; ++block)
                {
                    juce::AudioBuffer<float> input (numChannels, blockSize);

                    for (int c = 0; c < numChannels; ++c)
                        for (int i = 0; i < blockSize; ++i)
                            input.setSample (c, i, 0.4f * std::sin (0.03f * (float) (block * blockSize + i)) + 0.1f * (random.nextFloat() - 0.5f));

                    for (size_t p = 0; p < 2; ++p)
                    {
                        auto buffer = input;

                        // Only channel 0 gets the NaN or the zero; in stereo, channel 2 then
                        // checks that the NaN does not reach it through the link.
                        if (block == poisonedBlock)
                            buffer.setSample (0, position, p == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.0f);

                        juce::MidiBuffer midi;
                        (p == 0 ? poisoned : silent).processBlock (buffer, midi);
                        outputs[p].push_back (buffer);
                    }
                }

                float peak = 0.0f;

                for (const auto& block : outputs[1])
                    for (int c = 0; c < numChannels; ++c)
                        peak = juce::jmax (peak, block.getMagnitude (c, 0, blockSize));

                // A silent reference would make the tolerance of 1e-6 × peak meaningless, so its
                // peak must be clearly above zero.
                ASSERT_GT (peak, 0.1f);

                for (int block = poisonedBlock; block < numBlocks; ++block)
                {
                    for (int c = 0; c < numChannels; ++c)
                    {
                        for (int i = block == poisonedBlock ? position : 0; i < blockSize; ++i)
                        {
                            // Counts from the poisoned sample. For example, block 4, i = 10 and
                            // position 256 give 512 + 10 - 256 = 266.
                            const auto sinceNaN = (block - poisonedBlock) * blockSize + i - position;
                            const auto out = outputs[0][(size_t) block].getSample (c, i);
                            ASSERT_TRUE (std::isfinite (out)) << "channel " << c << ", " << sinceNaN << " samples after the NaN";

                            if (sinceNaN >= settleSamples)
                            {
                                // The tolerance scales with the reference's peak, so it holds at
                                // any input level.
                                ASSERT_NEAR (out, outputs[1][(size_t) block].getSample (c, i), 1.0e-6f * peak)
                                    << "channel " << c << ", " << sinceNaN << " samples after the NaN";
                            }
                        }
                    }
                }
            }
        }
    }
}

//==============================================================================
struct RampCase
{
    // The rate, and the expected ramp lengths in samples at that rate.
    double sampleRate;
    // 20 ms and 25 ms at the rate, with fractions dropped: at 44.1 kHz, 25 ms is 1102.5 samples
    // and is expected as 1102.
    int gainRamp, blendRamp;
};

class ProcessorRampLengths : public ::testing::TestWithParam<RampCase> {};

TEST_P (ProcessorRampLengths, GainsTakeTwentyAndBlendsTwentyFiveMilliseconds)
{
    const auto [sampleRate, gainRamp, blendRamp] = GetParam();

    // The block is 16 samples longer than the blend ramp, so both ramps end inside it and leave
    // settled samples to compare.
    auto firstBlock = [sampleRate = sampleRate, length = blendRamp + 16] (const char* id, float value, float micModeAtStart)
    {
        PellmarAudioProcessor processor;
        set (processor, "micMode", micModeAtStart);
        set (processor, "micModeR", micModeAtStart);
        processor.prepareToPlay (sampleRate, 512);
        set (processor, id, value);
        return process (processor, 2, length);
    };

    // Output set after prepareToPlay ramps from 0 dB; unity and quiet differ only in the target.
    const auto unity = firstBlock ("output", 0.0f, 0.0f);
    const auto quiet = firstBlock ("output", -60.0f, 0.0f);
    // voiced starts with the voicing on; blending switches it on after prepareToPlay, so it has to
    // blend in.
    const auto voiced = firstBlock ("micMode", 1.0f, 1.0f);
    const auto blending = firstBlock ("micMode", 1.0f, 0.0f);

    for (int c = 0; c < 2; ++c)
    {
        // A ramp of N samples reaches its target at sample N - 1, so the last sample that differs
        // is N - 2 and settledFrom returns N - 1.
        EXPECT_EQ (settledFrom (quiet, unity, c, minus60dB), gainRamp - 1);
        EXPECT_EQ (settledFrom (blending, voiced, c), blendRamp - 1);
    }
}

// 48 kHz gives 960 and 1200 samples, and 192 kHz gives 3840 and 4800: the ramp lengths scale with
// the rate.
INSTANTIATE_TEST_SUITE_P (CommonRates, ProcessorRampLengths,
                          ::testing::Values (RampCase { 44100.0, 882, 1102 },
                                             RampCase { 48000.0, 960, 1200 },
                                             RampCase { 88200.0, 1764, 2205 },
                                             RampCase { 96000.0, 1920, 2400 },
                                             RampCase { 192000.0, 3840, 4800 }));

TEST (ProcessorRamps, BlockWithoutSamplesStillSetsTargets)
{
    // An empty block turns the ramp towards -60 dB back to 0 dB, so the next one runs its full length.
    auto lastBlock = [] (float db)
    {
        PellmarAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        set (processor, "output", db);    process (processor, 2, 100);
        set (processor, "output", 0.0f);  process (processor, 2, 0);
        set (processor, "output", db);    return process (processor, 2, 1000);
    };

    // 959 means a full 960-sample ramp. Without the empty block's retarget, the ramp would have
    // gone on from 100 samples in and settled at 859.
    EXPECT_EQ (settledFrom (lastBlock (-60.0f), lastBlock (0.0f), 0, minus60dB), 959);
}

TEST (ProcessorRamps, MonoBufferNeverReadsTheLink)
{
    // Channel 2 ramps towards "outputR"; a mono block with the link on must not retarget it to
    // "output", so the ramp goes on where it was.
    auto lastBlock = [] (float db)
    {
        PellmarAudioProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        set (processor, "stereoLink", 0.0f);  set (processor, "outputR", db);  process (processor, 2, 100);
        set (processor, "stereoLink", 1.0f);  process (processor, 1, 100);
        set (processor, "stereoLink", 0.0f);  return process (processor, 2, 1000);
    };

    // 859 means 860 steps were left in the last block: the first block took 100, and the mono
    // block advanced channel 2's ramp by none.
    EXPECT_EQ (settledFrom (lastBlock (-60.0f), lastBlock (0.0f), 1, minus60dB), 859);
}

//==============================================================================
TEST (ProcessorNoise, SameXorshiftSequenceOnBothChannels)
{
    // Expected generator states for the first four samples, with the output values they must give.
    const juce::uint32 states[] = { 0x587DA5A0, 0x75F3AB44, 0x13FE4A29, 0x8DDBE9F4 };
    const float values[] = { 3.1110e-6f, 4.1467e-6f, 7.0289e-7f, -4.0128e-6f };

    PellmarAudioProcessor processor;
    set (processor, "noise", 1.0f);
    // With channel 2's phase inverted, it must be the exact negative of channel 1, which shows
    // both channels run the same sequence.
    set (processor, "polarityR", 1.0f);

    for (int run = 0; run < 2; ++run)   // after construction, and reseeded by prepareToPlay
    {
        processor.prepareToPlay (48000.0, 512);
        const auto out = process (processor, 2, 4, 0.0f);

        for (int i = 0; i < 4; ++i)
        {
            // The state is read as a signed 32-bit number and divided by 2^31 to lie in [-1, 1),
            // then scaled to the noise level of 4.5e-6.
            const auto expected = (float) (juce::int32) states[i] * (1.0f / 2147483648.0f) * 4.5e-6f;
            EXPECT_EQ (out.getSample (0, i), expected);
            EXPECT_NEAR (out.getSample (0, i), values[i], 5.0e-11f);
            EXPECT_EQ (out.getSample (1, i), -expected);
        }
    }
}

TEST (ProcessorNoise, ContinuesWhereItStopped)
{
    PellmarAudioProcessor continuous, interrupted;

    for (auto* processor : { &continuous, &interrupted })
    {
        set (*processor, "noise", 1.0f);
        processor->prepareToPlay (48000.0, 512);
    }

    const auto reference = process (continuous, 2, 5, 0.0f);
    // After four samples the noise is switched off for a block; the generator must not advance
    // while it is off.
    process (interrupted, 2, 4, 0.0f);
    set (interrupted, "noise", 0.0f);
    // With the noise off and silent input, the output is exactly zero.
    EXPECT_EQ (process (interrupted, 2, 3, 0.0f).getMagnitude (0, 3), 0.0f);
    set (interrupted, "noise", 1.0f);

    // A mono block advances only channel 1's generator, which gives the fifth value of the
    // continuous run.
    const auto resumed = process (interrupted, 1, 1, 0.0f);
    EXPECT_EQ (resumed.getSample (0, 0), reference.getSample (0, 4));

    // Channel 2 did not run in the mono block, so its generator is one step behind.
    EXPECT_EQ (process (interrupted, 2, 1, 0.0f).getSample (1, 0), reference.getSample (1, 4));
}

//==============================================================================
// In the spirit of the industry's plug-in validator: every rate and block size, mono and stereo,
// re-prepared without releaseResources, noise in and every parameter moved at random each block.
class ProcessorValidation : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P (ProcessorValidation, OutputIsFiniteNormalAndRepeatable)
{
    const auto blockSize = std::get<0> (GetParam());
    const auto numChannels = std::get<1> (GetParam());
    // Aims at 131072 samples in all, within 32 to 512 blocks: 1024 gives 128 blocks, 1 gives 512,
    // and 4096 gives 32. A block size of 0 takes 32 blocks, because it cannot be divided by.
    const auto numBlocks = blockSize == 0 ? 32 : juce::jlimit (32, 512, 131072 / blockSize);

    PellmarAudioProcessor processor;
    const auto& parameters = processor.getParameters();

    auto render = [&] (double sampleRate)
    {
        // The seed depends only on the channel count and block size, so both renders at one rate
        // see the same input and the same parameter moves.
        juce::Random random (numChannels * 100000 + blockSize);

        // Defaults are restored before prepareToPlay, so the second render starts where the first
        // did. Repeatability then depends on prepareToPlay resetting all state without
        // releaseResources.
        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost (parameter->getDefaultValue());

        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> rendered (numChannels, numBlocks * blockSize);
        juce::AudioBuffer<float> block (numChannels, blockSize);
        juce::MidiBuffer midi;

        for (int b = 0; b < numBlocks; ++b)
        {
            // Every parameter jumps to a random normalised value in each block, which gives ramps,
            // switch flips and link changes at random.
            for (auto* parameter : parameters)
                parameter->setValueNotifyingHost (random.nextFloat());

            // Loud, quiet or silent, so that tails decay through the subnormal range too.
            const auto level = std::array<float, 4> { 0.0f, 0.0f, 1.0e-3f, 2.0f }[(size_t) random.nextInt (4)];

            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));

            processor.processBlock (block, midi);

            for (int c = 0; c < numChannels; ++c)
                rendered.copyFrom (c, b * blockSize, block, c, 0, blockSize);
        }

        return rendered;
    };

    for (auto sampleRate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (sampleRate);
        const auto first = render (sampleRate);
        const auto second = render (sampleRate);

        for (int c = 0; c < numChannels; ++c)
        {
            for (int i = 0; i < first.getNumSamples(); ++i)
            {
                const auto kind = std::fpclassify (first.getSample (c, i));
                // Rejects subnormals as well as NaN and infinity: only normal numbers and zero may
                // come out.
                ASSERT_TRUE (kind == FP_NORMAL || kind == FP_ZERO) << first.getSample (c, i);
            }

            // memcmp compares bits, so even 0 against -0 counts as a difference.
            EXPECT_EQ (std::memcmp (first.getReadPointer (c), second.getReadPointer (c), sizeof (float) * (size_t) first.getNumSamples()), 0);
        }
    }
}

// Block sizes include 0, 1 and the odd 7, each with one and two channels.
INSTANTIATE_TEST_SUITE_P (RatesAndBlockSizes, ProcessorValidation,
                          ::testing::Combine (::testing::Values (0, 1, 7, 64, 256, 512, 1024, 4096),
                                              ::testing::Values (1, 2)));

//==============================================================================
TEST (ProcessorRealtime, ProcessBlockNeitherAllocatesNorLocks)
{
    PellmarAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    // One 3-channel buffer is made before counting starts, and the views below reuse its memory
    // for 0 to 3 channels.
    juce::AudioBuffer<float> buffer (3, 512);
    juce::MidiBuffer midi;

    // Steady, ramping, linked, voiced, noisy, inverted; mono, stereo and a spare channel; empty.
    const std::pair<const char*, float> changes[] = { { "input", 50.0f }, { "noise", 1.0f }, { "micMode", 1.0f },
                                                      { "stereoLink", 0.0f }, { "outputR", -30.0f }, { "polarityR", 1.0f } };

    // The changes build on one another, so later rows run with the earlier ones still in effect.
    // Each row is followed by blocks of 0 to 3 channels.
    for (const auto& [id, value] : changes)
    {
        set (processor, id, value);

        for (int numChannels = 0; numChannels <= 3; ++numChannels)
        {
            // A view with no channels is also given no samples, which is the empty block.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), numChannels, numChannels == 0 ? 0 : 512);

            heapCalls = 0;
            lockCalls = 0;
            // Counting covers the processBlock call and nothing else.
            countingCalls = true;
            processor.processBlock (view, midi);
            countingCalls = false;

            EXPECT_EQ (heapCalls.load(), 0) << id << ", " << numChannels << " channels";
            EXPECT_EQ (lockCalls.load(), 0) << id << ", " << numChannels << " channels";
        }
    }

    // The counters do see what they are meant to see.
    countingCalls = true;
    // The probe makes one counted allocation. Its delete runs at the end of scope, after counting
    // has stopped.
    auto probe = std::make_unique<int> (1);
    juce::CriticalSection lock;
    { const juce::ScopedLock sl (lock); }
    countingCalls = false;
    EXPECT_EQ (heapCalls.load(), 1);
    EXPECT_EQ (lockCalls.load(), 1);
}
