#include <gtest/gtest.h>
#include "PluginProcessor.h"
#include "ParameterLog.h"

#include <cmath>
#include <limits>
#include <utility>

namespace
{
    const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";

    // The ten parameters at their defaults, as a processor that has not loaded a state saves them.
    const std::string defaultChildren = R"(<PARAM id="input" value="30.0"/><PARAM id="inputR" value="30.0"/>)"
                                        R"(<PARAM id="micMode" value="0.0"/><PARAM id="micModeR" value="0.0"/>)"
                                        R"(<PARAM id="noise" value="0.0"/><PARAM id="output" value="0.0"/>)"
                                        R"(<PARAM id="outputR" value="0.0"/><PARAM id="polarity" value="0.0"/>)"
                                        R"(<PARAM id="polarityR" value="0.0"/><PARAM id="stereoLink" value="1.0"/>)";

    std::string littleEndian32 (juce::uint32 value)
    {
        return { (char) (value & 0xff), (char) ((value >> 8) & 0xff), (char) ((value >> 16) & 0xff), (char) (value >> 24) };
    }

    // The block layout of a saved state, with any length field.
    std::string stateBlock (const std::string& text, juce::uint32 lengthField)
    {
        return "VC2!" + littleEndian32 (lengthField) + text + '\0';
    }

    std::string stateBlock (const std::string& text)
    {
        return stateBlock (text, (juce::uint32) text.size());
    }

    std::string xmlBlock (const std::string& rootElement)
    {
        return stateBlock (declaration + rootElement);
    }

    std::string save (PellmarAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return { static_cast<const char*> (block.getData()), block.getSize() };
    }

    void load (PellmarAudioProcessor& processor, const std::string& block)
    {
        processor.setStateInformation (block.data(), (int) block.size());
    }

    float valueOf (PellmarAudioProcessor& processor, const char* id)
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    void setValue (PellmarAudioProcessor& processor, const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void setCompact (PellmarAudioProcessor& processor)
    {
        processor.parameters.state.setProperty ("uiCompact", true, nullptr);
    }

    struct ChangeCounter final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override   { ++changes; }
        void parameterGestureChanged (int, bool) override  {}

        int changes = 0;
    };
}

TEST (State, DefaultsSaveAsTheExactBlock)
{
    PellmarAudioProcessor processor;
    const auto text = declaration + "<PARAMETERS>" + defaultChildren + "</PARAMETERS>";

    const auto block = save (processor);
    EXPECT_EQ (block, stateBlock (text));
    EXPECT_EQ (block.substr (0, 8), std::string ("VC2!\x8d\x01", 6) + '\0' + '\0');   // 397 bytes of text
    EXPECT_EQ (block.size(), 397u + 9u);
    EXPECT_EQ (block.back(), '\0');
}

TEST (State, CompactSizeIsSavedAsTheRootAttribute)
{
    PellmarAudioProcessor processor;
    setCompact (processor);

    EXPECT_EQ (save (processor), xmlBlock (R"(<PARAMETERS uiCompact="1">)" + defaultChildren + "</PARAMETERS>"));
}

TEST (State, SaveHoldsAValueChangedAMomentAgo)
{
    PellmarAudioProcessor processor;
    setValue (processor, "outputR", -6.5f);

    EXPECT_NE (save (processor).find (R"(<PARAM id="outputR" value="-6.5"/>)"), std::string::npos);
}

TEST (State, RoundTripGivesTheSameBytes)
{
    PellmarAudioProcessor original;
    setValue (original, "input", 12.3f);
    setValue (original, "output", -6.5f);
    setValue (original, "micModeR", 1.0f);
    setValue (original, "stereoLink", 0.0f);
    setCompact (original);
    const auto saved = save (original);

    PellmarAudioProcessor restored;
    load (restored, saved);

    EXPECT_EQ (save (restored), saved);
    EXPECT_FLOAT_EQ (valueOf (restored, "input"), 12.3f);
    EXPECT_FLOAT_EQ (valueOf (restored, "output"), -6.5f);
    EXPECT_EQ (valueOf (restored, "micModeR"), 1.0f);
    EXPECT_EQ (valueOf (restored, "stereoLink"), 0.0f);
    EXPECT_TRUE (restored.parameters.state["uiCompact"]);

    load (restored, save (restored));
    EXPECT_EQ (save (restored), saved);
}

TEST (State, BlocksThatAreNotAStateChangeNothing)
{
    const auto valid = declaration + "<PARAMETERS>" + defaultChildren + "</PARAMETERS>";
    const auto length = (juce::uint32) valid.size();

    const std::pair<const char*, std::string> blocks[] =
    {
        { "empty",                   "" },
        { "header only",             "VC2!" + littleEndian32 (1) },
        { "nine bytes",              "VC2!" + littleEndian32 (1) + "<" },
        { "wrong magic",             "VC1!" + littleEndian32 (length) + valid + '\0' },
        { "length 0",                stateBlock (valid, 0) },
        { "length 0xFFFFFFFF",       stateBlock (valid, 0xFFFFFFFF) },
        { "length 0x80000000",       stateBlock (valid, 0x80000000) },
        { "first text byte zero",    "VC2!" + littleEndian32 (length) + '\0' + valid },
        { "length cuts the text",    stateBlock (valid, (juce::uint32) valid.find ("30.0")) },
        { "not XML",                 stateBlock ("settings") },
        { "other root",              xmlBlock ("<DEVICESETUP/>") },
        { "longer root name",        xmlBlock ("<PARAMETERSX/>") },
        // Text on which JUCE's parser, 7 and 8 alike, would read past its buffer or never return.
        { "invalid UTF-8",           xmlBlock ("<PARAMETERS a=\"\xff\"/>") },
        { "truncated UTF-8",         xmlBlock ("<PARAMETERS a=\"\xf0\x9f\"/>") },
        { "UTF-8 lead byte at end",  stateBlock (declaration + "<PARAMETERS a=\"\xf0") },
        { "overlong UTF-8",          xmlBlock ("<PARAMETERS><EXTRA\xc0\xb2/></PARAMETERS>") },
        { "UTF-16 surrogate",        xmlBlock ("<PARAMETERS a=\"\xed\xa0\x80\"/>") },
        { "instruction in root",     xmlBlock ("<PARAMETERS><?pi?>text</PARAMETERS>") },
        { "cut-off hex reference",   stateBlock (declaration + "<PARAMETERS a=\"&#x4") },
        { "markup in an entity",     xmlBlock ("<PARAMETERS>&<PARAM id='input' value='&#x34;'/></PARAMETERS>") },
        { "deep nesting",            xmlBlock ("<PARAMETERS>" + (juce::String::repeatedString ("<EXTRA>", 100000)
                                                             + juce::String::repeatedString ("</EXTRA>", 100000)).toStdString() + "</PARAMETERS>") },
        { "DTD entities",            stateBlock (declaration + "<!DOCTYPE PARAMETERS [<!ENTITY e \"&xe;\">]><PARAMETERS>&e;</PARAMETERS>") },
    };

    PellmarAudioProcessor processor;
    setValue (processor, "input", 12.3f);
    setCompact (processor);
    const auto before = save (processor);

    for (const auto& [name, block] : blocks)
    {
        SCOPED_TRACE (name);
        load (processor, block);
        EXPECT_EQ (save (processor), before);
    }

    processor.setStateInformation (xmlBlock ("<PARAMETERS/>").data(), -1);
    EXPECT_EQ (save (processor), before);
}

TEST (State, ValidBlocksLoadFromTheBytesPresentAndAnyRootCase)
{
    const auto children = R"(<PARAM id="input" value="45.0"/>)";

    const std::pair<const char*, std::string> blocks[] =
    {
        { "length beyond the bytes", stateBlock (declaration + "<PARAMETERS>" + children + "</PARAMETERS>", 100000) },
        { "lower-case root",         xmlBlock (std::string ("<parameters>") + children + "</parameters>") },
        { "no declaration",          stateBlock (std::string ("<PARAMETERS>") + children + "</PARAMETERS>") },
        { "UTF-8 text",              xmlBlock (std::string ("<PARAMETERS note=\"\xc3\x98 \xf0\x9f\x8e\x9b\">") + children + "</PARAMETERS>") },
    };

    for (const auto& [name, block] : blocks)
    {
        SCOPED_TRACE (name);
        PellmarAudioProcessor processor;
        load (processor, block);
        EXPECT_FLOAT_EQ (valueOf (processor, "input"), 45.0f);
    }
}

TEST (State, LowerCaseRootIsKeptAndSavedAgain)
{
    PellmarAudioProcessor processor;
    load (processor, xmlBlock ("<parameters>" + defaultChildren + "</parameters>"));

    EXPECT_EQ (save (processor), xmlBlock ("<parameters>" + defaultChildren + "</parameters>"));
}

TEST (State, MicModeMigration)
{
    struct Case
    {
        const char* name;
        std::string root;
        bool micModeRBefore, micModeRAfter, migrates;
    };

    const Case cases[] =
    {
        { "value 1",                 R"(<PARAMETERS><PARAM id="micMode" value="1"/></PARAMETERS>)",                               false, true,  true },
        { "value 0.5",               R"(<PARAMETERS><PARAM id="micMode" value="0.5"/></PARAMETERS>)",                             false, true,  true },
        { "value 0.49",              R"(<PARAMETERS><PARAM id="micMode" value="0.49"/></PARAMETERS>)",                            true,  false, true },
        { "not a number",            R"(<PARAMETERS><PARAM id="micMode" value="nan"/></PARAMETERS>)",                             true,  false, true },
        { "no value",                R"(<PARAMETERS><PARAM id="micMode"/></PARAMETERS>)",                                         true,  false, true },
        { "root property",           R"(<PARAMETERS micMode="1"/>)",                                                              false, true,  true },
        { "child wins over root",    R"(<PARAMETERS micMode="1"><PARAM id="micMode" value="0"/></PARAMETERS>)",                   true,  false, true },
        { "last child wins",         R"(<PARAMETERS><PARAM id="micMode" value="1"/><PARAM id="micMode" value="0"/></PARAMETERS>)", true,  false, true },
        { "micModeR child present",  R"(<PARAMETERS><PARAM id="micMode" value="1"/><PARAM id="micModeR" value="0"/></PARAMETERS>)", true, false, false },
        { "micModeR root property",  R"(<PARAMETERS micModeR="0"><PARAM id="micMode" value="1"/></PARAMETERS>)",                  false, false, false },
        { "id in another case",      R"(<PARAMETERS><PARAM id="MicMode" value="1"/></PARAMETERS>)",                               false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PellmarAudioProcessor processor;
        setValue (processor, "micModeR", c.micModeRBefore ? 1.0f : 0.0f);

        ChangeCounter counter;
        auto* micModeR = processor.parameters.getParameter ("micModeR");
        micModeR->addListener (&counter);

        load (processor, xmlBlock (c.root));

        EXPECT_EQ (valueOf (processor, "micModeR"), c.micModeRAfter ? 1.0f : 0.0f);
        EXPECT_EQ (counter.changes > 0, c.migrates || c.micModeRBefore != c.micModeRAfter);
        micModeR->removeListener (&counter);
    }
}

// JUCE applies a loaded state child by child, so a state that links the channels must link them
// before its channel 2 values apply: a block in between would play them.
TEST (State, LoadingALinkedStateLinksFirst)
{
    struct Case
    {
        const char* name;
        std::string root;
        bool linkedAfter;
    };

    const Case cases[] =
    {
        { "link on",          R"(<PARAMETERS><PARAM id="inputR" value="60"/><PARAM id="stereoLink" value="1"/></PARAMETERS>)", true },
        { "link by default",  R"(<PARAMETERS><PARAM id="inputR" value="60"/><PARAM id="stereoLink"/></PARAMETERS>)",           true },
        { "link off",         R"(<PARAMETERS><PARAM id="inputR" value="60"/><PARAM id="stereoLink" value="0"/></PARAMETERS>)", false },
        { "no link child",    R"(<PARAMETERS><PARAM id="inputR" value="60"/></PARAMETERS>)",                                   false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PellmarAudioProcessor processor;
        setValue (processor, "stereoLink", 0.0f);

        ParameterLog log (processor);
        load (processor, xmlBlock (c.root));

        EXPECT_EQ (valueOf (processor, "stereoLink"), c.linkedAfter ? 1.0f : 0.0f);
        EXPECT_EQ (valueOf (processor, "inputR"), 60.0f);
        const auto expected = c.linkedAfter ? ParameterLog::Events { "stereoLink", "inputR" } : ParameterLog::Events { "inputR" };
        EXPECT_EQ (log.take(), expected);
    }
}

TEST (State, MigratedValueReachesTheSavedTree)
{
    PellmarAudioProcessor processor;
    load (processor, xmlBlock (R"(<PARAMETERS><PARAM id="micMode" value="1"/></PARAMETERS>)"));

    EXPECT_EQ (valueOf (processor, "micMode"), 1.0f);
    EXPECT_NE (save (processor).find (R"(<PARAM id="micModeR" value="1.0"/>)"), std::string::npos);
}

TEST (State, StateWithoutCompactAttributeRemovesIt)
{
    PellmarAudioProcessor processor;
    setCompact (processor);
    load (processor, xmlBlock ("<PARAMETERS>" + defaultChildren + "</PARAMETERS>"));

    EXPECT_FALSE (processor.parameters.state.hasProperty ("uiCompact"));
}

TEST (State, MissingChildrenKeepTheirValuesAndFollowAtTheEnd)
{
    PellmarAudioProcessor processor;
    setValue (processor, "output", -6.5f);
    setValue (processor, "noise", 1.0f);

    load (processor, xmlBlock (R"(<PARAMETERS><PARAM id="input" value="45.0"/></PARAMETERS>)"));

    EXPECT_FLOAT_EQ (valueOf (processor, "input"), 45.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "output"), -6.5f);
    EXPECT_EQ (valueOf (processor, "noise"), 1.0f);
    EXPECT_EQ (valueOf (processor, "stereoLink"), 1.0f);

    EXPECT_EQ (save (processor), xmlBlock (R"(<PARAMETERS><PARAM id="input" value="45.0"/>)"
                                           R"(<PARAM id="inputR" value="30.0"/><PARAM id="micMode" value="0.0"/>)"
                                           R"(<PARAM id="micModeR" value="0.0"/><PARAM id="noise" value="1.0"/>)"
                                           R"(<PARAM id="output" value="-6.5"/><PARAM id="outputR" value="0.0"/>)"
                                           R"(<PARAM id="polarity" value="0.0"/><PARAM id="polarityR" value="0.0"/>)"
                                           R"(<PARAM id="stereoLink" value="1.0"/></PARAMETERS>)"));
}

TEST (State, ChildWithoutValueTakesTheDefault)
{
    PellmarAudioProcessor processor;
    setValue (processor, "input", 12.3f);
    load (processor, xmlBlock (R"(<PARAMETERS><PARAM id="input"/></PARAMETERS>)"));

    EXPECT_FLOAT_EQ (valueOf (processor, "input"), 30.0f);
}

TEST (State, UnknownChildrenAndAttributesAreKept)
{
    const auto root = R"(<PARAMETERS uiCompact="0" skin="brass"><EXTRA a="1"><DEEP/></EXTRA>)" + defaultChildren
                    + R"(<PARAM id="nosuch" value="3"/></PARAMETERS>)";

    PellmarAudioProcessor processor;
    load (processor, xmlBlock (root));

    EXPECT_EQ (save (processor), xmlBlock (root));
}

TEST (State, ValuesThatAreNotNumbersKeepTheOutputFinite)
{
    // Input knob value each text loads as: NaN and exponents JUCE cannot read give the default.
    const std::pair<const char*, float> cases[] =
    {
        { "nan", 30.0f }, { "-nan", 30.0f }, { "inf", 60.0f }, { "-inf", 0.0f }, { "", 0.0f }, { "abc", 0.0f },
        { "1e999", 60.0f }, { "-1e999", 0.0f }, { "1e99999999999", 30.0f }, { "1e-0000000000000099999999999", 30.0f },
    };

    for (const auto& [text, expectedInput] : cases)
    {
        SCOPED_TRACE (text);
        std::string children;

        for (auto* id : { "input", "inputR", "output", "outputR", "polarity", "polarityR", "stereoLink", "noise", "micMode", "micModeR" })
            children += std::string (R"(<PARAM id=")") + id + R"(" value=")" + text + R"("/>)";

        PellmarAudioProcessor processor;
        processor.prepareToPlay (44100.0, 256);
        load (processor, xmlBlock ("<PARAMETERS>" + children + "</PARAMETERS>"));

        EXPECT_FLOAT_EQ (valueOf (processor, "input"), expectedInput);

        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;

        for (int block = 0; block < 4; ++block)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, 0.5f * std::sin (0.03f * (float) (block * 256 + i)));

            processor.processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, i)));
        }
    }
}

TEST (State, ANonFiniteParameterIsSavedAsItsDefault)
{
    // Each parameter set to NaN from outside, among values that all differ from the defaults:
    // the block is exactly the one saved with that parameter at its default instead.
    const std::pair<const char*, float> changed[] = {
        { "input", 41.2f }, { "inputR", 12.5f }, { "micMode", 1.0f }, { "micModeR", 1.0f }, { "noise", 1.0f },
        { "output", -6.5f }, { "outputR", 7.1f }, { "polarity", 1.0f }, { "polarityR", 1.0f }, { "stereoLink", 0.0f } };

    const auto nan = std::numeric_limits<float>::quiet_NaN();

    for (const auto& [id, value] : changed)
    {
        SCOPED_TRACE (id);
        PellmarAudioProcessor withNaN, withDefault;

        for (const auto& [otherId, otherValue] : changed)
        {
            setValue (withNaN, otherId, otherValue);

            if (std::string (otherId) != id)
                setValue (withDefault, otherId, otherValue);
        }

        withNaN.parameters.getParameter (id)->setValueNotifyingHost (nan);
        ASSERT_TRUE (std::isnan (valueOf (withNaN, id)));

        const auto saved = save (withNaN);
        EXPECT_EQ (saved, save (withDefault));
        EXPECT_EQ (saved.find ("nan"), std::string::npos);
    }

    // Every parameter at once: the defaults' own block, which loads back as finite defaults.
    PellmarAudioProcessor allNaN;

    for (const auto& [id, value] : changed)
        allNaN.parameters.getParameter (id)->setValueNotifyingHost (nan);

    const auto saved = save (allNaN);
    EXPECT_EQ (saved, xmlBlock ("<PARAMETERS>" + defaultChildren + "</PARAMETERS>"));

    PellmarAudioProcessor restored;
    setValue (restored, "input", 50.0f);
    load (restored, saved);
    EXPECT_EQ (valueOf (restored, "input"), 30.0f);
}
