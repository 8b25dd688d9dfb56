#include <gtest/gtest.h>

#include "EditorTestAccess.h"
#include "ParameterLog.h"
#include "ProcessorTestAccess.h"
#include "SameSineInBothChannels.h"

#include <functional>
#include <utility>
#include <vector>

// What JUCE's own dispatch loop calls for each message; the tests deliver posted messages with it.
// Modal loops are off, so JUCE has no public call for this; JUCE 8 moved it into juce::detail.
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
namespace messageQueue = juce::detail;
#else
namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }
namespace messageQueue = juce;
#endif

namespace
{
    using Access = EditorTestAccess;
    using Events = ParameterLog::Events;
    using Settings = std::vector<std::pair<const char*, float>>;

    const Events copyGestures { "begin inputR", "inputR", "end inputR",
                                "begin outputR", "outputR", "end outputR",
                                "begin micModeR", "micModeR", "end micModeR" };

    // A click copies first and only then changes the link, so that no block between the two
    // can hear channel 2 unlinked on settings it did not have while linked.
    Events withLinkClick (Events events)
    {
        events.insert (events.end(), { "begin stereoLink", "stereoLink", "end stereoLink" });
        return events;
    }

    void applySettings (ProcessorWithEditor& fixture, const Settings& settings)
    {
        for (const auto& [id, value] : settings)
            fixture.set (id, value);
    }

    Settings withLink (Settings settings, bool linked)
    {
        settings.emplace_back ("stereoLink", linked ? 1.0f : 0.0f);
        return settings;
    }

    // Both channels set apart from each other and from the defaults.
    const Settings channelSettings { { "input", 20.0f }, { "inputR", 45.5f }, { "output", -3.0f }, { "outputR", 6.0f },
                                     { "micMode", 0.0f }, { "micModeR", 1.0f }, { "polarity", 1.0f }, { "polarityR", 0.0f },
                                     { "noise", 0.0f } };

    void expectChannel2Shows (PellmarAudioProcessorEditor& editor, double input, double output, bool micMode)
    {
        EXPECT_DOUBLE_EQ (Access::inputSliders (editor)[1].getValue(), input);
        EXPECT_DOUBLE_EQ (Access::outputSliders (editor)[1].getValue(), output);
        EXPECT_EQ (Access::micModeButtons (editor)[1].getToggleState(), micMode);
    }

    void expectChannel2Enabled (PellmarAudioProcessorEditor& editor, bool enabled)
    {
        EXPECT_EQ (Access::inputSliders (editor)[1].isEnabled(), enabled);
        EXPECT_EQ (Access::outputSliders (editor)[1].isEnabled(), enabled);
        EXPECT_EQ (Access::micModeButtons (editor)[1].isEnabled(), enabled);
        EXPECT_TRUE (Access::polarityButtons (editor)[1].isEnabled());
    }

    void pressReturnKey (juce::Button& button)
    {
        juce::Component& component = button;
        ASSERT_TRUE (component.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));

        while (messageQueue::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

    struct LinkFixture  : public ::testing::Test
    {
        PellmarAudioProcessorEditor& open (bool linked)
        {
            applySettings (fixture, withLink (channelSettings, linked));
            return fixture.openEditor();
        }

        ProcessorWithEditor fixture;
        ParameterLog log { fixture.processor };
    };
}

//==============================================================================
TEST_F (LinkFixture, LinkedAtOpenChannelTwoShowsChannelOneFromTheFirstFrame)
{
    auto& editor = open (true);
    log.take();

    EXPECT_TRUE (Access::lastLinkState (editor));
    expectChannel2Enabled (editor, false);
    expectChannel2Shows (editor, 20.0, -3.0, false);

    Access::tick (editor);
    EXPECT_EQ (log.take(), Events {});
    EXPECT_FLOAT_EQ (fixture.get ("inputR"), 45.5f);
    EXPECT_FLOAT_EQ (fixture.get ("micModeR"), 1.0f);
}

TEST_F (LinkFixture, ChannelOneMovesShowOnChannelTwoWithinOneTick)
{
    auto& editor = open (true);

    Access::inputSliders (editor)[0].setValue (50.0, juce::sendNotificationSync);
    clickWithMouse (Access::micModeButtons (editor)[0]);
    EXPECT_FLOAT_EQ (fixture.get ("input"), 50.0f);
    expectChannel2Shows (editor, 20.0, -3.0, false);

    Access::tick (editor);
    expectChannel2Shows (editor, 50.0, -3.0, true);
    EXPECT_FLOAT_EQ (fixture.get ("inputR"), 45.5f);
    EXPECT_FLOAT_EQ (fixture.get ("micModeR"), 1.0f);
}

TEST_F (LinkFixture, OutsideChangeOfChannelTwoShowsOnlyUntilTheNextTick)
{
    auto& editor = open (true);

    fixture.set ("inputR", 5.0f);
    EXPECT_DOUBLE_EQ (Access::inputSliders (editor)[1].getValue(), 5.0);

    Access::tick (editor);
    EXPECT_DOUBLE_EQ (Access::inputSliders (editor)[1].getValue(), 20.0);
    EXPECT_FLOAT_EQ (fixture.get ("inputR"), 5.0f);
}

TEST_F (LinkFixture, UserClicksCopyChannelOneInThreeGesturesBothWays)
{
    auto& editor = open (true);
    auto& linkButton = Access::linkButton (editor);
    log.take();

    clickWithMouse (linkButton);
    EXPECT_EQ (log.take(), withLinkClick (copyGestures));
    EXPECT_FALSE (Access::lastLinkState (editor));
    expectChannel2Enabled (editor, true);
    expectChannel2Shows (editor, 20.0, -3.0, false);

    for (const auto& [id, value] : Settings { { "inputR", 20.0f }, { "outputR", -3.0f }, { "micModeR", 0.0f },
                                              { "polarityR", 0.0f }, { "noise", 0.0f }, { "stereoLink", 0.0f } })
        EXPECT_FLOAT_EQ (fixture.get (id), value) << id;

    Access::tick (editor);
    EXPECT_EQ (log.take(), Events {});

    // Switching the link on copies too, before the controls lock.
    fixture.set ("inputR", 33.0f);
    log.take();
    pressReturnKey (linkButton);
    EXPECT_EQ (log.take(), withLinkClick (copyGestures));
    EXPECT_FLOAT_EQ (fixture.get ("inputR"), 20.0f);
    EXPECT_TRUE (Access::lastLinkState (editor));
    expectChannel2Enabled (editor, false);

    // And the keyboard switches it off again like a click does.
    pressReturnKey (linkButton);
    EXPECT_EQ (log.take(), withLinkClick (copyGestures));
    EXPECT_FALSE (linkButton.getToggleState());
}

TEST_F (LinkFixture, TimerCopiesWhenTheLinkWentOffWithoutAClickMessage)
{
    auto& editor = open (true);
    log.take();

    Access::linkButton (editor).setToggleState (false, juce::dontSendNotification);
    Access::tick (editor);
    EXPECT_EQ (log.take(), copyGestures);
    expectChannel2Enabled (editor, true);

    Access::tick (editor);
    EXPECT_EQ (log.take(), Events {});
}

TEST_F (LinkFixture, OpeningUnlinkedCopiesNothing)
{
    auto& editor = open (false);
    log.take();

    EXPECT_FALSE (Access::lastLinkState (editor));
    expectChannel2Enabled (editor, true);
    expectChannel2Shows (editor, 45.5, 6.0, true);

    Access::tick (editor);
    Access::tick (editor);
    EXPECT_EQ (log.take(), Events {});
}

TEST (LinkMono, TheLinkDoesNothingOnTheMonoPanel)
{
    ProcessorWithEditor fixture (1);
    applySettings (fixture, channelSettings);
    auto& editor = fixture.openEditor();
    ParameterLog log (fixture.processor);

    EXPECT_FALSE (static_cast<bool> (Access::linkButton (editor).onClick));

    fixture.set ("stereoLink", 0.0f);
    Access::tick (editor);
    fixture.set ("stereoLink", 1.0f);
    Access::tick (editor);

    EXPECT_EQ (log.take(), (Events { "stereoLink", "stereoLink" }));
    EXPECT_FLOAT_EQ (fixture.get ("inputR"), 45.5f);
}

//==============================================================================
// A loaded state brings its own channel 2, whatever the link does on the way in.
TEST (LinkLoadedState, KeepsEveryLoadedValueAndSavesTheSameBytesAgain)
{
    // Channel 2's input is the same on both sides, so its knob has to be shown again on unlinking.
    const Settings saved { { "input", 12.5f }, { "inputR", 45.5f }, { "output", -10.0f }, { "outputR", 4.5f },
                           { "micMode", 1.0f }, { "micModeR", 0.0f }, { "polarity", 0.0f }, { "polarityR", 1.0f },
                           { "noise", 1.0f } };

    for (const auto& [linkedWhenOpen, linkedWhenSaved] : { std::pair { true, false }, std::pair { false, true },
                                                           std::pair { true, true }, std::pair { false, false } })
    {
        SCOPED_TRACE (juce::String ("link ") + (linkedWhenOpen ? "on" : "off") + " -> " + (linkedWhenSaved ? "on" : "off"));

        ProcessorWithEditor source;
        applySettings (source, withLink (saved, linkedWhenSaved));
        const auto bytes = source.saveState();

        ProcessorWithEditor target;
        applySettings (target, withLink (channelSettings, linkedWhenOpen));
        auto& editor = target.openEditor();
        ParameterLog log (target.processor);

        target.loadState (bytes);
        EXPECT_FALSE (log.anyGesture());
        EXPECT_EQ (Access::linkButton (editor).getToggleState(), linkedWhenSaved);

        for (const auto ticks : { 0, 2 })
        {
            SCOPED_TRACE (juce::String (ticks) + " ticks");

            for (int i = 0; i < ticks; ++i)
                Access::tick (editor);

            for (const auto& [id, value] : withLink (saved, linkedWhenSaved))
                EXPECT_FLOAT_EQ (target.get (id), source.get (id)) << id;

            EXPECT_EQ (target.saveState(), bytes);
            EXPECT_FALSE (log.anyGesture());
            EXPECT_EQ (Access::lastLinkState (editor), linkedWhenSaved);
            expectChannel2Enabled (editor, ! linkedWhenSaved);

            if (! linkedWhenSaved)
                expectChannel2Shows (editor, 45.5, 4.5, false);
            else if (ticks > 0)
                expectChannel2Shows (editor, 12.5, -10.0, true);
        }
    }
}

// Also before the next tick, and whether or not the load moved the link.
TEST (LinkLoadedState, ClickRightAfterALoadStillCopies)
{
    for (const auto linkedWhenSaved : { true, false })
    {
        SCOPED_TRACE (linkedWhenSaved);

        ProcessorWithEditor source;
        applySettings (source, withLink (channelSettings, linkedWhenSaved));
        const auto bytes = source.saveState();

        ProcessorWithEditor target;
        auto& editor = target.openEditor();
        target.loadState (bytes);
        ParameterLog log (target.processor);

        clickWithMouse (Access::linkButton (editor));
        EXPECT_EQ (log.take(), withLinkClick (copyGestures));
        EXPECT_FLOAT_EQ (target.get ("inputR"), 20.0f);
    }
}

//==============================================================================
// The audio thread can run a block between any two parameter writes of the message thread.
// With the same sine in both channels, channel 2 must never sound apart from channel 1 while the
// link goes off by a click, or while a linked state loads: its own settings are hidden until then.
namespace
{
    // Runs one block at every value change and every gesture start and end of any parameter
    // during an action: each is a moment at which the audio thread could see the action half done.
    class BlockAtEveryWrite  : private juce::AudioProcessorParameter::Listener
    {
    public:
        static constexpr int blockSize = 512;

        explicit BlockAtEveryWrite (PellmarAudioProcessor& p)  : processor (p)
        {
            processor.prepareToPlay (SameSineInBothChannels::sampleRate, blockSize);
            runBlocks (10);     // past every ramp, so the channels start out equal
        }

        ~BlockAtEveryWrite() override   { processor.releaseResources(); }

        // The largest difference of the two channels' block peaks, in dB, over the blocks run
        // during the action and six more after it.
        template <typename Action>
        float worstDifferenceDb (Action&& action)
        {
            worstDb = 0.0f;
            const auto blocksBefore = blocksRun;

            for (auto* parameter : processor.getParameters())
                parameter->addListener (this);

            action();

            for (auto* parameter : processor.getParameters())
                parameter->removeListener (this);

            blocksDuringAction = blocksRun - blocksBefore;
            runBlocks (6);
            return worstDb;
        }

        int blocksDuringAction = 0;

    private:
        void parameterValueChanged (int, float) override       { runBlocks (1); }
        void parameterGestureChanged (int, bool) override      { runBlocks (1); }

        void runBlocks (int count)
        {
            for (int b = 0; b < count; ++b, ++blocksRun)
                worstDb = juce::jmax (worstDb, sine.processNextBlock (processor));
        }

        PellmarAudioProcessor& processor;
        SameSineInBothChannels sine { blockSize };
        int blocksRun = 0;
        float worstDb = 0.0f;
    };
}

TEST (LinkTearing, ChannelTwoNeverSoundsItsHiddenSettingsWhileTheLinkChanges)
{
    enum class Action { clickLink, loadLinkedState };

    struct Case
    {
        const char* name;
        bool editorOpen;
        Settings before;
        bool loadLinkedStateFirst;
        Action action;
        Settings after;
    };

    const Case cases[] = {
        { "unlink by click, channel 2 at its defaults", true,
          { { "input", 5.0f }, { "output", -20.0f } }, false, Action::clickLink,
          { { "stereoLink", 0.0f }, { "input", 5.0f }, { "output", -20.0f }, { "inputR", 5.0f }, { "outputR", -20.0f } } },
        { "unlink by click after loading a linked state", true,
          {}, true, Action::clickLink,
          { { "stereoLink", 0.0f }, { "input", 10.0f }, { "output", 0.0f }, { "inputR", 10.0f }, { "outputR", 0.0f } } },
        { "linked state loaded while unlinked, editor open", true,
          { { "stereoLink", 0.0f }, { "input", 10.0f }, { "inputR", 10.0f } }, false, Action::loadLinkedState,
          { { "stereoLink", 1.0f }, { "input", 10.0f }, { "output", 0.0f }, { "inputR", 60.0f }, { "outputR", 20.0f } } },
        { "linked state loaded while unlinked, no editor", false,
          { { "stereoLink", 0.0f }, { "input", 10.0f }, { "inputR", 10.0f } }, false, Action::loadLinkedState,
          { { "stereoLink", 1.0f }, { "input", 10.0f }, { "output", 0.0f }, { "inputR", 60.0f }, { "outputR", 20.0f } } },
    };

    const auto linkedState = linkedStateWithLoudChannel2();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        ProcessorWithEditor fixture;
        applySettings (fixture, c.before);

        if (c.loadLinkedStateFirst)
            fixture.loadState (linkedState);

        auto* editor = c.editorOpen ? &fixture.openEditor() : nullptr;
        BlockAtEveryWrite blocks (fixture.processor);

        const auto worstDb = blocks.worstDifferenceDb ([&]
        {
            if (c.action == Action::clickLink)
                clickWithMouse (Access::linkButton (*editor));
            else
                fixture.loadState (linkedState);
        });

        EXPECT_GT (blocks.blocksDuringAction, 0);
        EXPECT_LE (worstDb, 0.1f);

        for (const auto& [id, value] : c.after)
            EXPECT_FLOAT_EQ (fixture.get (id), value) << id;
    }
}

//==============================================================================
// processBlock reads the parameters one at a time, and the message thread can run whole actions
// between any two of those reads. Whichever gaps they fall into, the block must hear channel 2 on
// channel 1's settings, never on its hidden own ones.
namespace
{
    using Step = std::function<void (ProcessorWithEditor&)>;

    struct ReadGapCase
    {
        const char* name;
        bool editorOpen;
        Settings before;
        std::vector<Step> steps;    // each may fall into a later gap than the one before
        bool linkedAfter;
    };

    // Settles a fresh fixture, then runs one block whose reads run steps[i] right after the
    // block's first gaps[i] reads, and six more blocks. Returns false when the block ran out of
    // reads before every step ran.
    bool runStepsInReadGaps (const ReadGapCase& c, const std::vector<int>& gaps)
    {
        ProcessorWithEditor fixture;
        applySettings (fixture, c.before);

        if (c.editorOpen)
            fixture.openEditor();

        constexpr int blockSize = 512;
        fixture.processor.prepareToPlay (SameSineInBothChannels::sampleRate, blockSize);
        SameSineInBothChannels sine (blockSize);

        for (int b = 0; b < 10; ++b)     // past every ramp, so the channels start out equal
            sine.processNextBlock (fixture.processor);

        std::vector<juce::String> reads;
        size_t stepsRun = 0;

        auto runStepsDue = [&] (const juce::String& read)
        {
            for (; stepsRun < c.steps.size() && gaps[stepsRun] == (int) reads.size(); ++stepsRun)
                c.steps[stepsRun] (fixture);

            reads.push_back (read);
        };

        auto readParameter = [&] (const char* id)
        {
            runStepsDue (id);
            return fixture.get (id);
        };

        auto readLinkChanges = [&]
        {
            runStepsDue ("link changes");
            return ProcessorTestAccess::linkChanges (fixture.processor);
        };

        ProcessorTestAccess::BlockSettings played {};
        sine.processNextBlockWith ([&] (juce::AudioBuffer<float>& buffer)
        {
            played = ProcessorTestAccess::processBlockReading (fixture.processor, buffer, readParameter, readLinkChanges);
        });

        if (stepsRun < c.steps.size())
            return false;

        juce::String where;

        for (const auto gap : gaps)
            where << " after read " << gap << (gap == 0 ? juce::String() : " (" + reads[(size_t) gap - 1] + ")");

        SCOPED_TRACE ("steps" + where);

        EXPECT_EQ (played.input[1], played.input[0]);
        EXPECT_EQ (played.output[1], played.output[0]);
        EXPECT_EQ (played.micMode[1], played.micMode[0]);
        EXPECT_TRUE (sine.channelsIdentical());

        for (int b = 1; b <= 6; ++b)
        {
            sine.processNextBlock (fixture.processor);
            EXPECT_TRUE (sine.channelsIdentical()) << "block " << b << " after";
        }

        EXPECT_EQ (fixture.get ("stereoLink") > 0.5f, c.linkedAfter);
        fixture.processor.releaseResources();
        return true;
    }
}

TEST (LinkTearing, ActionsBetweenAnyTwoOfABlocksReadsKeepChannelTwoOnChannelOne)
{
    // Channel 1 at 10 / 0 dB throughout; channel 2's hidden settings (60 / +20 dB, the other
    // voicing) are the ones that must never sound.
    const Settings hiddenChannel2 { { "input", 10.0f }, { "output", 0.0f }, { "micMode", 0.0f },
                                    { "inputR", 60.0f }, { "outputR", 20.0f }, { "micModeR", 1.0f } };
    const Settings channel2OnChannel1 { { "input", 10.0f }, { "output", 0.0f }, { "micMode", 0.0f },
                                        { "inputR", 10.0f }, { "outputR", 0.0f }, { "micModeR", 0.0f } };

    const auto linkedState = linkedStateWithLoudChannel2();

    const auto unlinkedState = [&]
    {
        ProcessorWithEditor source;
        applySettings (source, withLink (channel2OnChannel1, false));
        return source.saveState();
    }();

    const Step clickLink = [] (ProcessorWithEditor& f)    { clickWithMouse (Access::linkButton (*f.editor)); };
    const Step loadLinkedState = [&] (ProcessorWithEditor& f)    { f.loadState (linkedState); };

    const ReadGapCase cases[] = {
        { "unlink by click", true, withLink (hiddenChannel2, true), { clickLink }, false },
        { "linked state loaded while unlinked, editor open", true, withLink (channel2OnChannel1, false), { loadLinkedState }, true },
        { "linked state loaded while unlinked, no editor", false, withLink (channel2OnChannel1, false), { loadLinkedState }, true },
        { "unlinked state loaded while linked, editor open", true, withLink (hiddenChannel2, true),
          { [&] (ProcessorWithEditor& f) { f.loadState (unlinkedState); } }, false },
        // Off, on and off again, so that the link can read off both times.
        { "linked state loaded, then unlink by click", true, withLink (channel2OnChannel1, false),
          { loadLinkedState, clickLink }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (c.steps.size() == 1)
        {
            for (int gap = 0; runStepsInReadGaps (c, { gap }); ++gap)
            {
            }
        }
        else
        {
            for (int first = 0; runStepsInReadGaps (c, { first, first }); ++first)
                for (int then = first + 1; runStepsInReadGaps (c, { first, then }); ++then)
                {
                }
        }
    }
}
