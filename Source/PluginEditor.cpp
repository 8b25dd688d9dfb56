/*
 * Builds the plugin's panel. A look-and-feel draws each knob as a fixed body with a turning
 * pointer, and picks one of three toggle styles from the button's text. The editor lays out one or
 * two channel strips in design units, scaled to its width. Controls bind to the processor's
 * parameter tree through attachments: channel 1 always, channel 2 only when the input is stereo.
 * The stereo link is handled by hand: a click copies channel 1's input, output and voicing into
 * channel 2 before writing "stereoLink", and a 66 ms timer mirrors channel 1 onto channel 2's
 * disabled controls while linked.
 */
#include "PluginEditor.h"

#include "BinaryData.h"

#include <cmath>
#include <utility>

namespace
{
    // Panel palette, shared by the editor and its look-and-feel.
    const juce::Colour black         { 0xFF05090C };
    const juce::Colour dark          { 0xFF10191E };
    const juce::Colour brass         { 0xFFC79A57 };
    const juce::Colour ivory         { 0xFFF0EDE3 };
    const juce::Colour rust          { 0xFF9D6847 };
    const juce::Colour duvividYellow { 0xFFFFCF18 };

    // The one place that builds a font from a height and a style in the default typeface:
    // JUCE 7 has no FontOptions, and JUCE 8 deprecates the Font constructor that takes these.
    juce::Font makeFont (float height, int styleFlags)
    {
       #if JUCE_MAJOR_VERSION >= 8
        return juce::Font (juce::FontOptions (height, styleFlags));
       #else
        return juce::Font (height, styleFlags);
       #endif
    }

    // The panel is laid out and painted in these units, then scaled to the editor's width.
    juce::Point<int> getDesignSize (bool isStereo) noexcept
    {
        // Every hard-coded coordinate in paint and resized is in these units, so changing a size
        // moves the whole layout. The compact mode is 75 % of these sizes: 825 x 450 for stereo
        // and 465 x 405 for mono.
        return isStereo ? juce::Point<int> (1100, 600) : juce::Point<int> (620, 540);
    }

    //==============================================================================
    void drawLeverSwitch (juce::Graphics& g, const juce::ToggleButton& button, bool isVoicingSwitch)
    {
        // Drawn for an 84 px high button and scaled by the height alone; a wider button only
        // widens the captions.
        const auto w = button.getWidth(), h = button.getHeight();
        // At the compact size the lever buttons are 63 px high, so k is 0.75 and the disc d below
        // is 27 px.
        const auto k = (float) h / 84.0f;
        const auto cx = (float) w / 2.0f;
        // The voicing switch sets its pivot lower to leave room for its "BOOST" caption above the
        // lever. The phase switch has only a caption below, so its pivot sits higher.
        const auto cy = (isVoicingSwitch ? 42.0f : 34.0f) * k;
        const auto d = 36.0f * k;
        // When on, the lever points up to 17 units above the pivot; when off, it points down to 14
        // units below.
        const auto tipY = button.getToggleState() ? cy - 17.0f * k : cy + 14.0f * k;

        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xA6));
        // The shadow is the disc shifted right by 2k and down by 3k, and slightly squashed.
        g.fillEllipse (cx - 0.52f * d + 2.0f * k, cy - 0.48f * d + 3.0f * k, 1.05f * d, 0.95f * d);

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFFC6B08A), cx, cy - d / 2.0f,
                                                 juce::Colour (0xFF30271E), cx, cy + d / 2.0f, false));
        g.fillEllipse (cx - d / 2.0f, cy - d / 2.0f, d, d);

        g.setColour (juce::Colour (0xFF121516));
        g.fillEllipse (cx - 11.0f * k, cy - 11.0f * k, 22.0f * k, 22.0f * k);

        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
        g.drawLine (cx + 2.0f * k, cy + 2.0f * k, cx + 2.0f * k, tipY + 3.0f * k, 10.0f * k);
        g.setColour (juce::Colour (0xFFB8B8AD));
        g.drawLine (cx, cy, cx, tipY, 8.0f * k);
        g.setColour (juce::Colour (0xFFEEEEDF));
        g.drawLine (cx - 2.0f * k, cy - k, cx - 2.0f * k, tipY, 2.0f * k);

        g.setColour (juce::Colour (0xFFD8D1BD));
        g.fillEllipse (cx - 7.0f * k, tipY - 7.0f * k, 14.0f * k, 14.0f * k);

        // The captions fade when the button is disabled, as channel 2's voicing switch is while
        // the channels are linked.
        g.setColour (ivory.withAlpha ((juce::uint8) (button.isEnabled() ? 0xE6 : 0x59)));
        // The caption height has a floor of 8 px, so at k = 0.5 it stays at 8 px instead of 5.5
        // px.
        g.setFont (makeFont (juce::jmax (11.0f * k, 8.0f), juce::Font::bold));

        if (isVoicingSwitch)
        {
            g.drawText ("BOOST", 0, 0, w, (int) (17.0f * k), juce::Justification::centred, true);
            g.drawText ("MIC", 0, h - (int) (18.0f * k), w, (int) (17.0f * k), juce::Justification::centred, true);
        }
        else
        {
            g.drawText ("PHASE", 0, h - (int) (20.0f * k), w, (int) (18.0f * k), juce::Justification::centred, true);
        }
    }

    void drawLampKey (juce::Graphics& g, const juce::ToggleButton& button)
    {
        const auto on = button.getToggleState();
        const auto w = button.getWidth(), h = button.getHeight();
        // The face is inset 2 px on each side; the jmax keeps the sizes at zero for buttons
        // narrower or shorter than 4 px.
        const auto a = (float) juce::jmax (w - 4, 0), b = (float) juce::jmax (h - 4, 0);

        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x9E));
        // The shadow is the face moved 3 px lower, so it shows only along the bottom edge.
        g.fillRoundedRectangle (2.0f, 5.0f, a, b, 3.0f);

        const auto top    = on ? brass.brighter (0.1f) : juce::Colour (0xFF777B7C);
        const auto bottom = on ? rust : juce::Colour (0xFF303537);
        g.setGradientFill (juce::ColourGradient (top, 2.0f, 2.0f, bottom, a + 2.0f, b + 2.0f, false));
        g.fillRoundedRectangle (2.0f, 2.0f, a, b, 3.0f);

        g.setColour ((on ? juce::Colours::black : ivory).withAlpha ((juce::uint8) (button.isEnabled() ? 0xF2 : 0x59)));
        g.setFont (makeFont (10.0f, juce::Font::bold));
        // The text is fitted on a single line inside a 5 px margin, and shrinks if the key is too
        // narrow.
        g.drawFittedText ("ANALOG", 5, 5, juce::jmax (w - 10, 0), juce::jmax (h - 10, 0),
                          juce::Justification::centred, 1);

        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (on ? 0x3D : 0x1A)));
        g.drawRoundedRectangle (3.0f, 3.0f, juce::jmax (a - 2.0f, 0.0f), juce::jmax (b - 2.0f, 0.0f), 2.0f, 1.0f);
    }

    void drawPill (juce::Graphics& g, const juce::ToggleButton& button, bool isHighlighted)
    {
        const auto on = button.getToggleState();
        const auto w = button.getWidth(), h = button.getHeight();
        const auto a = (float) juce::jmax (w - 2, 0), b = (float) juce::jmax (h - 2, 0);

        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xA6));
        g.fillRoundedRectangle (1.0f, 3.0f, a, b, 4.0f);

        // An unlit pill brightens a little more under the mouse; a lit pill keeps its brass colour
        // whether or not it is hovered.
        g.setColour (on ? brass : dark.brighter (isHighlighted ? 0.18f : 0.05f));
        g.fillRoundedRectangle (1.0f, 1.0f, a, b, 4.0f);

        // A lit pill keeps its dark text readable even when disabled.
        g.setColour (on ? black : ivory.withAlpha ((juce::uint8) (button.isEnabled() ? 0xE6 : 0x59)));
        g.setFont (makeFont (12.0f, juce::Font::bold));
        g.drawFittedText (button.getButtonText(), 7, 3, juce::jmax (w - 14, 0), juce::jmax (h - 6, 0),
                          juce::Justification::centred, 1);
    }

    //==============================================================================
    // Typed text that gives no finite number ("nan") leaves the knob where it is, so the box
    // shows its value again; everything else is read as the attachment reads it.
    void keepValueOnNonFiniteText (juce::Slider& knob)
    {
        // readText is the reader the slider attachment installed, so this wrapper has to be added
        // after the attachment, as the constructor does. The knob is captured by reference; this
        // is sound here because it is one of the editor's own slider members.
        knob.valueFromTextFunction = [&knob, readText = std::move (knob.valueFromTextFunction)] (const juce::String& text)
        {
            const auto value = readText (text);
            // For example, typing "nan" reads as NaN, so the knob's current value is returned. The
            // slider then does not move, and its box redraws the old number.
            return std::isfinite (value) ? value : knob.getValue();
        };
    }

    //==============================================================================
    // The plate's grain: a fixed scatter of faint dots, the same on every paint.
    constexpr int grainDotCount = 420;

    juce::Point<int> grainDot (int index, int designWidth, int designHeight)
    {
        // The formula depends only on the index, so each paint places the dots in the same spots.
        // Index 1 lands at (110, 60) and index 2 at (246, 134), each wrapped by the modulo into
        // the design area.
        return { (97 * index + 13 * index * index) % designWidth,
                 (53 * index + 7 * index * index) % designHeight };
    }

    // One caption of the artwork. Its box is in design units, and the justification is centred
    // unless an entry gives its own.
    struct PanelText
    {
        const char* text;
        juce::Colour colour;
        float fontHeight;
        int fontStyle;
        juce::Rectangle<float> box;
        juce::Justification justification = juce::Justification::centred;
    };

    void drawPanelTexts (juce::Graphics& g, std::initializer_list<PanelText> texts)
    {
        // Each entry sets its own colour and font, so no entry inherits the style of the one
        // before it.
        for (const auto& t : texts)
        {
            g.setColour (t.colour);
            g.setFont (makeFont (t.fontHeight, t.fontStyle));
            g.drawText (t.text, t.box, t.justification, true);
        }
    }
}

//==============================================================================
TavikLookAndFeel::TavikLookAndFeel()
    : knobImage (juce::ImageFileFormat::loadFrom (BinaryData::tavikpre_bakelite_knob_v1_png,
                                                  (size_t) BinaryData::tavikpre_bakelite_knob_v1_pngSize))
{
}

TavikLookAndFeel::~TavikLookAndFeel() = default;

// The style follows the button's exact text; a held-down button has no look of its own.
void TavikLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                         bool shouldDrawButtonAsHighlighted, bool /*shouldDrawButtonAsDown*/)
{
    const auto& text = button.getButtonText();

    // The style is chosen by the exact button text, so renaming a button changes its look. "LINK"
    // and the "SIZE …" button match none of these texts and are drawn as pills.
    if (text == "PHASE" || text == "BOOST / MIC")
        drawLeverSwitch (g, button, text == "BOOST / MIC");
    else if (text == "ANALOG")
        drawLampKey (g, button);
    else
        drawPill (g, button, shouldDrawButtonAsHighlighted);
}

TavikLookAndFeel::KnobGeometry TavikLookAndFeel::getKnobGeometry (int x, int y, int width, int height) noexcept
{
    // For a 150 x 176 slider, the size is min(138, 124) = 124, the radius is 62, and the centre
    // sits 80 px below y. That leaves 18 px above the disc and 34 px below it.
    const auto size = (float) juce::jmin (width - 12, height - 52);
    const auto radius = size / 2.0f;
    return { size, radius, (float) x + (float) width / 2.0f, (float) y + radius + 18.0f };
}

// Scale, body, ring, pointer. The body never turns: only the pointer shows the value.
void TavikLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                         juce::Slider& slider)
{
    const auto knob = getKnobGeometry (x, y, width, height);

    // A slider narrower than 12 px or shorter than 52 px gets a size of zero or less, and then
    // nothing is drawn, not even the scale.
    if (knob.size <= 0.0f)
        return;

    const auto enabled = slider.isEnabled();
    const auto r = knob.radius, cx = knob.centreX, cy = knob.centreY;
    const juce::Point<float> centre (cx, cy);

    constexpr int lastTick = 24;

    // There are 25 ticks. Because the loop includes lastTick, the first and last ticks fall
    // exactly on the start and end angles. Every fourth tick is a major one, which gives 7 majors.
    for (int tick = 0; tick <= lastTick; ++tick)
    {
        const auto angle = rotaryStartAngle + (rotaryEndAngle - rotaryStartAngle) * ((float) tick / (float) lastTick);
        const auto isMajor = tick % 4 == 0;

        g.setColour (ivory.withAlpha ((juce::uint8) (! enabled ? 0x40 : isMajor ? 0xF2 : 0x99)));
        // Major ticks start 8 px outside the disc and minor ticks 11 px; both end 16 px out.
        g.drawLine ({ centre.getPointOnCircumference (r + (isMajor ? 8.0f : 11.0f), angle),
                      centre.getPointOnCircumference (r + 16.0f, angle) },
                    isMajor ? 2.0f : 1.0f);
    }

    // knobImage is invalid if the embedded image failed to decode; a gradient body is drawn in its
    // place.
    if (knobImage.isValid())
    {
        // The image is drawn 12 % wider than the disc: for a 124 px disc that is 138.88 px,
        // rounded to 139. It stays centred on the knob centre.
        const auto d = knob.size * 1.12f;
        const auto side = juce::roundToInt (d);

        g.setOpacity (enabled ? 1.0f : 0.42f);
        g.drawImageWithin (knobImage, juce::roundToInt (cx - d / 2.0f), juce::roundToInt (cy - d / 2.0f), side, side,
                           juce::RectanglePlacement::centred);
        // The opacity is reset so the ring and pointer below are not drawn at 42 %.
        g.setOpacity (1.0f);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF707676), cx - r, cy - r,
                                                 juce::Colour (0xFF111314), cx + r, cy + r, false));
        g.fillEllipse (cx - r, cy - r, knob.size, knob.size);
        g.setColour (juce::Colour (0xFF111416));
        g.fillEllipse (cx - 0.82f * r, cy - 0.82f * r, 1.64f * r, 1.64f * r);
    }

    g.setColour (duvividYellow.withAlpha ((juce::uint8) (enabled ? 0xEB : 0x4C)));
    g.drawEllipse (cx - 0.93f * r, cy - 0.93f * r, 1.86f * r, 1.86f * r, 1.6f);

    // The pointer width has a 2.5 px floor, so it stays visible on small knobs.
    const auto pointerWidth = juce::jmax (0.055f * r, 2.5f);
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    juce::Path pointer;
    // The pointer is built straight up from the origin, running from 0.72r to about 0.17r from the
    // centre. It is rotated before it is translated, so it turns about the knob centre.
    pointer.addRoundedRectangle (-pointerWidth / 2.0f, -0.72f * r, pointerWidth, 0.72f * r * 0.76f, pointerWidth / 2.0f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (cx, cy));

    g.setColour (enabled ? duvividYellow : duvividYellow.withAlpha ((juce::uint8) 0x52));
    g.fillPath (pointer);
}

//==============================================================================
PellmarAudioProcessorEditor::PellmarAudioProcessorEditor (PellmarAudioProcessor& p)
    : AudioProcessorEditor (&p),
      audioProcessor (p),
      isStereo (p.getTotalNumInputChannels() > 1)
{
    // paint fills every pixel with black first, which is why the editor can be declared opaque.
    setOpaque (true);
    // The child controls draw through this look-and-feel because their parent uses it.
    setLookAndFeel (&lookAndFeel);

    // Both channel strips are always built, so the layout and link code can index channel 2 in
    // mono too; in mono, channel 2 is hidden further down.
    for (size_t c = 0; c < 2; ++c)
    {
        for (auto* knob : { &inputSliders[c], &outputSliders[c] })
        {
            knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 82, 24);
            knob->setTextValueSuffix (" dB");
            knob->setColour (juce::Slider::textBoxTextColourId, ivory);
            knob->setColour (juce::Slider::textBoxBackgroundColourId, black.withAlpha ((juce::uint8) 0xD1));
            knob->setColour (juce::Slider::textBoxOutlineColourId, brass.withAlpha ((juce::uint8) 0x52));
        }

        // drawToggleButton matches on these two texts to draw the levers.
        polarityButtons[c].setButtonText ("PHASE");
        micModeButtons[c].setButtonText ("BOOST / MIC");

        auto& label = channelLabels[c];
        // In mono, channel 1's label is empty, and channel 2's label is hidden.
        label.setText (c == 0 ? (isStereo ? "CHANNEL 1" : "") : "CHANNEL 2", juce::dontSendNotification);
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::textColourId, ivory);
        label.setFont (makeFont (19.0f, juce::Font::bold));

        addAndMakeVisible (inputSliders[c]);
        addAndMakeVisible (outputSliders[c]);
        addAndMakeVisible (polarityButtons[c]);
        addAndMakeVisible (micModeButtons[c]);
        addAndMakeVisible (label);
    }

    auto& parameters = audioProcessor.parameters;
    const auto channelsToBind = isStereo ? 2 : 1;

    // Channel 1 binds the plain IDs and channel 2 the IDs ending in "R"; in mono, only channel 1
    // is bound.
    for (size_t c = 0; c < (size_t) channelsToBind; ++c)
    {
        const juce::String suffix (c == 0 ? "" : "R");
        inputAttachments[c]    = std::make_unique<SliderAttachment> (parameters, "input" + suffix, inputSliders[c]);
        outputAttachments[c]   = std::make_unique<SliderAttachment> (parameters, "output" + suffix, outputSliders[c]);
        polarityAttachments[c] = std::make_unique<ButtonAttachment> (parameters, "polarity" + suffix, polarityButtons[c]);
        micModeAttachments[c]  = std::make_unique<ButtonAttachment> (parameters, "micMode" + suffix, micModeButtons[c]);

        // This must come after the slider attachments above, because it wraps the text reader they
        // installed.
        keepValueOnNonFiniteText (inputSliders[c]);
        keepValueOnNonFiniteText (outputSliders[c]);
    }

    // The "ANALOG" lamp key switches the "noise" parameter.
    noiseAttachment = std::make_unique<ButtonAttachment> (parameters, "noise", analogButton);
    addAndMakeVisible (analogButton);

    // With no stored property, the editor opens at full size.
    compactMode = (bool) parameters.state.getProperty ("uiCompact", false);
    // The button's text names the size a click would switch to.
    sizeButton.setToggleState (compactMode, juce::dontSendNotification);
    sizeButton.setButtonText (compactMode ? "SIZE 100%" : "SIZE 75%");
    sizeButton.onClick = [this] { sizeButtonClicked(); };
    addAndMakeVisible (sizeButton);

    if (isStereo)
    {
        // The click handler writes "stereoLink" itself, after channel 2 has taken channel 1's
        // settings, so the link gets a plain parameter attachment rather than a button one.
        if (auto* link = parameters.getParameter ("stereoLink"))
        {
            linkAttachment = std::make_unique<juce::ParameterAttachment> (*link, [this] (float value) { showLinkParameter (value); });
            // The initial update sets the button through showLinkParameter. onClick is only
            // assigned on the next line, so this first update does not run linkButtonClicked.
            linkAttachment->sendInitialUpdate();
        }

        linkButton.onClick = [this] { linkButtonClicked(); };
        addAndMakeVisible (linkButton);
    }
    else
    {
        // Channel 2's controls stay children, unbound and hidden.
        for (auto* unused : std::initializer_list<juce::Component*> { &inputSliders[1], &outputSliders[1],
                                                                     &polarityButtons[1], &micModeButtons[1],
                                                                     &channelLabels[1] })
            unused->setVisible (false);
    }

    // Starting from the button's current state keeps the first timer tick from seeing a link
    // switched off.
    lastLinkState = isStereo && linkButton.getToggleState();
    updateLinkedControls();

    // setSize triggers resized, which places the controls for the chosen size.
    applySizeRule();
    // The timer fires roughly 15 times a second.
    startTimer (66);
}

PellmarAudioProcessorEditor::~PellmarAudioProcessorEditor()
{
    // The editor still points at the member look-and-feel, which is destroyed with the other
    // members, so that pointer is cleared first.
    setLookAndFeel (nullptr);
}

//==============================================================================
// The artwork depends on the layout and the width only: no control state shows in it.
void PellmarAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (black);

    // The same design size that resized uses, so the artwork and the controls line up at both
    // sizes.
    const auto design = getDesignSize (isStereo);
    const auto w = (float) design.x, h = (float) design.y;

    // From here on in design units, so that the compact panel is the same picture at 75 %.
    g.addTransform (juce::AffineTransform::scale ((float) getWidth() / w));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF20272A), 0.0f, 0.0f,
                                             juce::Colour (0xFF090D0F), 0.0f, h, false));
    g.fillRoundedRectangle (5.0f, 5.0f, w - 10.0f, h - 10.0f, 13.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x06));

    // The dots are very faint (alpha 0x06), and they fall at the same spots on every paint.
    for (int i = 0; i < grainDotCount; ++i)
    {
        const auto dot = grainDot (i, design.x, design.y);
        g.fillRect (dot.x, dot.y, 1, 1);
    }

    const auto lines = ivory.withAlpha ((juce::uint8) 0xEB);
    // The horizontal rule above the footer, in design units.
    const auto ruleY = isStereo ? 520.0f : 465.0f;

    g.setColour (lines);
    g.drawRoundedRectangle (12.0f, 12.0f, w - 24.0f, h - 24.0f, 11.0f, 2.0f);
    g.drawLine (12.0f, ruleY, w - 12.0f, ruleY, 2.0f);

    const auto bold = juce::Font::bold, plain = juce::Font::plain;

    if (isStereo)
    {
        // The two channel frames, followed by the narrower centre panel between them.
        g.drawRoundedRectangle (34.0f, 52.0f, 398.0f, 388.0f, 14.0f, 2.0f);
        g.drawRoundedRectangle (668.0f, 52.0f, 398.0f, 388.0f, 14.0f, 2.0f);
        g.drawRoundedRectangle (452.0f, 72.0f, 196.0f, 326.0f, 10.0f, 1.5f);

        drawPanelTexts (g, { { "INPUT (dB)",  lines, 13.0f, bold, {  67.0f, 92.0f, 150.0f, 22.0f } },
                             { "OUTPUT (dB)", lines, 13.0f, bold, { 247.0f, 92.0f, 150.0f, 22.0f } },
                             { "INPUT (dB)",  lines, 13.0f, bold, { 703.0f, 92.0f, 150.0f, 22.0f } },
                             { "OUTPUT (dB)", lines, 13.0f, bold, { 883.0f, 92.0f, 150.0f, 22.0f } },
                             { "TAVIK 60", ivory.withAlpha ((juce::uint8) 0xF5), 34.0f, plain,
                               { 430.0f, 190.0f, 240.0f, 48.0f } } });

        g.setColour (duvividYellow);
        g.drawLine (500.0f, 256.0f, 600.0f, 256.0f, 1.2f);

        drawPanelTexts (g, { { "VALVE PRE AMP", duvividYellow, 11.0f, bold, { 446.0f, 265.0f, 208.0f, 22.0f } },
                             { "CAPTURED AT OSTREL STUDIO", ivory.withAlpha ((juce::uint8) 0xB2), 9.0f, bold,
                               { 446.0f, 291.0f, 208.0f, 20.0f } } });
    }
    else
    {
        g.drawRoundedRectangle (64.0f, 32.0f, 492.0f, 384.0f, 14.0f, 2.0f);

        drawPanelTexts (g, { { "INPUT (dB)",  lines, 13.0f, bold, { 107.0f, 76.0f, 160.0f, 22.0f } },
                             { "OUTPUT (dB)", lines, 13.0f, bold, { 337.0f, 76.0f, 160.0f, 22.0f } },
                             { "TAVIK 60", ivory, 30.0f, plain, { 190.0f, 30.0f, 240.0f, 42.0f } },
                             { "VALVE PRE AMP", duvividYellow, 11.0f, bold, { 170.0f, 423.0f, 280.0f, 18.0f } },
                             { "CAPTURED AT OSTREL STUDIO", ivory.withAlpha ((juce::uint8) 0xB8), 9.0f, bold,
                               { 170.0f, 442.0f, 280.0f, 16.0f } } });
    }

    // The top of the footer is truncated to a whole design unit: 538 for stereo and 483 for mono.
    const auto footerTop = (float) (int) (ruleY + 18.0f);

    // The tagline is left-aligned from x = 32, and the right-hand text ends 40 units before the
    // right edge.
    drawPanelTexts (g, { { "The sound that travels with you", ivory.withAlpha ((juce::uint8) 0xB2), 13.0f, plain,
                           { 32.0f, footerTop, isStereo ? 690.0f : 280.0f, 24.0f }, juce::Justification::centredLeft },
                         { "OSTREL  STUDIO", duvividYellow.withAlpha ((juce::uint8) 0xE6), 11.0f, bold,
                           { w - 190.0f, footerTop, 150.0f, 24.0f }, juce::Justification::centredRight } });
}

void PellmarAudioProcessorEditor::resized()
{
    // For the compact stereo panel, s = 825 / 1100 = 0.75.
    const auto s = (float) getWidth() / (float) getDesignSize (isStereo).x;

    auto place = [s] (juce::Component& component, int x, int y, int w, int h)
    {
        // Each coordinate is scaled and rounded separately. At s = 0.75, a lever placed 96 x 84
        // becomes 72 x 63, the height drawLeverSwitch scales from.
        component.setBounds (juce::roundToInt (s * (float) x), juce::roundToInt (s * (float) y),
                             juce::roundToInt (s * (float) w), juce::roundToInt (s * (float) h));
    };

    if (isStereo)
    {
        place (linkButton,         494,  25, 112,  32);
        place (channelLabels[0],   128,  62, 200,  30);
        place (inputSliders[0],     70, 130, 150, 176);
        place (outputSliders[0],   250, 130, 150, 176);
        place (polarityButtons[0],  97, 326,  96,  84);
        place (micModeButtons[0],  277, 326,  96,  84);
        place (channelLabels[1],   772,  62, 200,  30);
        place (inputSliders[1],    706, 130, 150, 176);
        place (outputSliders[1],   886, 130, 150, 176);
        place (polarityButtons[1], 733, 326,  96,  84);
        place (micModeButtons[1],  913, 326,  96,  84);
        // The lamp key's centre (523 + 27 = 550) is the middle of the stereo panel; in mono, 283 +
        // 27 = 310 is too.
        place (analogButton,       523, 410,  54,  54);
        place (sizeButton,         802, 532, 108,  28);
    }
    else
    {
        place (channelLabels[0],   210,  39, 200,  30);
        place (inputSliders[0],    111, 113, 160, 182);
        place (outputSliders[0],   341, 113, 160, 182);
        place (polarityButtons[0], 143, 310,  96,  84);
        place (micModeButtons[0],  373, 310,  96,  84);
        place (analogButton,       283, 325,  54,  54);
        place (sizeButton,         310, 477, 104,  28);
    }

    // Label fonts do not follow the bounds, so the label height is scaled here along with the
    // layout.
    for (auto& label : channelLabels)
        label.setFont (makeFont (19.0f * s, juce::Font::bold));
}

void PellmarAudioProcessorEditor::applySizeRule()
{
    const auto k = compactMode ? 0.75f : 1.0f;
    const auto design = getDesignSize (isStereo);
    // Changing the size calls resized, and the panel repaints at the new scale.
    setSize (juce::roundToInt (k * (float) design.x), juce::roundToInt (k * (float) design.y));
}

void PellmarAudioProcessorEditor::sizeButtonClicked()
{
    // A toggle button flips its state before onClick runs, so this reads the newly chosen size.
    compactMode = sizeButton.getToggleState();
    sizeButton.setButtonText (compactMode ? "SIZE 100%" : "SIZE 75%");
    // This is stored without an undo manager, as a property of the parameter state; the
    // constructor reads it back when an editor opens.
    audioProcessor.parameters.state.setProperty ("uiCompact", compactMode, nullptr);
    applySizeRule();
}

//==============================================================================
void PellmarAudioProcessorEditor::timerCallback()
{
    if (isStereo)
    {
        // A link switched off without a click message still hands channel 1's settings over.
        const auto linked = linkButton.getToggleState();

        // This fires once per on-to-off change, because lastLinkState is updated right after.
        // linkButtonClicked also updates lastLinkState, so a real click is never copied a second
        // time here.
        if (lastLinkState && ! linked)
            copyLeftParametersToRight();

        lastLinkState = linked;
    }

    // In mono this returns at once.
    updateLinkedControls();
}

void PellmarAudioProcessorEditor::updateLinkedControls()
{
    if (! isStereo)
        return;

    const auto linked = linkButton.getToggleState();

    // Channel 2's phase switch is left out of both the disabling and the mirroring, so it stays
    // independent while linked.
    inputSliders[1].setEnabled (! linked);
    outputSliders[1].setEnabled (! linked);
    micModeButtons[1].setEnabled (! linked);

    if (linked)
    {
        // Channel 2 only shows channel 1's settings: nothing is notified, so the attachments
        // stay quiet and "inputR", "outputR" and "micModeR" keep their own values.
        inputSliders[1].setValue (inputSliders[0].getValue(), juce::dontSendNotification);
        outputSliders[1].setValue (outputSliders[0].getValue(), juce::dontSendNotification);
        micModeButtons[1].setToggleState (micModeButtons[0].getToggleState(), juce::dontSendNotification);
    }
}

void PellmarAudioProcessorEditor::copyLeftParametersToRight()
{
    auto& parameters = audioProcessor.parameters;

    // Only these three settings are copied; polarity is not.
    for (const juce::String sourceID : { "input", "output", "micMode" })
    {
        auto* source = parameters.getParameter (sourceID);
        auto* destination = parameters.getParameter (sourceID + "R");

        // A missing ID skips that pair, and the rest are still copied.
        if (source == nullptr || destination == nullptr)
            continue;

        destination->beginChangeGesture();
        // Values are copied in their 0–1 form. The channel 1 and channel 2 parameters share the
        // same ranges, so the same dB value or switch state arrives.
        destination->setValueNotifyingHost (source->getValue());
        destination->endChangeGesture();
    }
}

void PellmarAudioProcessorEditor::linkButtonClicked()
{
    // There are three cases. A change coming from the parameter only refreshes channel 2. A user
    // click copies and then writes the link. With no link parameter, nothing is written.
    if (linkFollowsParameter)
    {
        // A loaded state moved the link: channel 2 keeps the settings that were saved with it.
        showOwnChannel2Settings();
    }
    else if (linkAttachment != nullptr)
    {
        // The audio thread can run a block between any two of these writes: channel 2 takes
        // channel 1's settings first, so that it never plays unlinked on settings of its own.
        copyLeftParametersToRight();
        // This write comes after the copy, so the audio thread never sees the channels unlinked
        // with channel 2's own settings.
        linkAttachment->setValueAsCompleteGesture (linkButton.getToggleState() ? 1.0f : 0.0f);
    }

    // Recording the state here stops the timer from treating this click as a link switched off.
    lastLinkState = linkButton.getToggleState();
    updateLinkedControls();
}

// "stereoLink" changed elsewhere: the button follows with a click message, as it would
// under a button attachment, and the click handler knows not to copy.
void PellmarAudioProcessorEditor::showLinkParameter (float value)
{
    // The flag is restored when this scope ends, so only the click triggered by the line below
    // sees it set.
    const juce::ScopedValueSetter<bool> followingParameter (linkFollowsParameter, true);
    // Any value of 0.5 or more counts as linked.
    linkButton.setToggleState (value >= 0.5f, juce::sendNotificationSync);
}

void PellmarAudioProcessorEditor::showOwnChannel2Settings()
{
    // While linked these controls showed channel 1, and an attachment only moves its control
    // when the parameter changes, so a loaded value equal to the old one would not show.
    auto& parameters = audioProcessor.parameters;

    // Raw parameter values are in parameter units (dB for the knobs), which match the ranges the
    // attachments gave the sliders.
    inputSliders[1].setValue (*parameters.getRawParameterValue ("inputR"), juce::dontSendNotification);
    outputSliders[1].setValue (*parameters.getRawParameterValue ("outputR"), juce::dontSendNotification);
    micModeButtons[1].setToggleState (*parameters.getRawParameterValue ("micModeR") >= 0.5f,
                                      juce::dontSendNotification);
}
