#include <gtest/gtest.h>

#include "EditorTestAccess.h"

#include <cmath>

namespace
{
    const juce::Colour paletteBlack  { 0xFF05090C };
    const juce::Colour ivory         { 0xFFF0EDE3 };
    const juce::Colour brass         { 0xFFC79A57 };
    const juce::Colour duvividYellow { 0xFFFFCF18 };
    const juce::Colour leverTip      { 0xFFD8D1BD };

    // For a pixel that a shape's edge runs through: JUCE 7's rasteriser rounds edge positions
    // where JUCE 8's truncates them, which moves such a pixel by a level or two, while a wrong
    // colour, alpha or position moves it much further.
    constexpr int edgeTolerance = 4;

    testing::AssertionResult coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance = 1)
    {
        const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

        if (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed())
            && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
            return testing::AssertionSuccess();

        return testing::AssertionFailure() << "got 0x" << actual.toDisplayString (true)
                                           << ", expected 0x" << expected.toDisplayString (true);
    }

    juce::Image transparentImage (int width, int height)
    {
        return juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    }

    bool isFullyTransparent (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;

        return true;
    }

    bool imagesEqual (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    //==============================================================================
    // An editor made the way the standalone window makes it, and handed back the same way.
    struct OpenEditor  : ProcessorWithEditor
    {
        explicit OpenEditor (bool stereo, bool compact = false)
            : ProcessorWithEditor (stereo ? 2 : 1)
        {
            if (compact)
                processor.parameters.state.setProperty ("uiCompact", true, nullptr);

            openEditor();
        }

        void setParameter (const char* id, float normalisedValue)
        {
            processor.parameters.getParameter (id)->setValueNotifyingHost (normalisedValue);
        }

        // The whole panel, controls included, as a window would show it.
        juce::Image renderPanel() const
        {
            return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        }

        // The editor's own artwork, without its controls.
        juce::Image renderArtwork() const
        {
            auto image = transparentImage (editor->getWidth(), editor->getHeight());
            juce::Graphics g (image);
            editor->paint (g);
            return image;
        }
    };
}

//==============================================================================
TEST (KnobArtwork, DiscFillsThreeQuartersOfTheSideJustAboveTheMiddle)
{
    const auto image = TavikLookAndFeel().knobImage;
    ASSERT_EQ (image.getWidth(), 1254);
    ASSERT_EQ (image.getHeight(), 1254);

    juce::Rectangle<int> disc;
    int strongestOutside = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto alpha = (int) image.getPixelAt (x, y).getAlpha();

            if (alpha > 128)
                disc = disc.getUnion ({ x, y, 1, 1 });

            if (juce::Point<float> ((float) x + 0.5f, (float) y + 0.5f).getDistanceFrom ({ 627.0f, 614.0f }) > 475.0f)
                strongestOutside = juce::jmax (strongestOutside, alpha);
        }

    // 948 across, centred at (627, 614); outside it at most a faint shadow.
    EXPECT_EQ (disc, juce::Rectangle<int> (153, 140, 948, 948));
    EXPECT_LE (strongestOutside, 8);
    EXPECT_EQ (image.getPixelAt (627, 614).getAlpha(), 255);
}

TEST (KnobDrawing, GeometryFollowsTheTighterLimit)
{
    struct Case { int x, y, width, height; float size, radius, centreX, centreY; };

    for (const auto& c : { Case { 0, 0, 148, 158, 106.0f, 53.0f, 74.0f, 71.0f },
                           Case { 10, 20, 148, 158, 106.0f, 53.0f, 84.0f, 91.0f },
                           Case { 0, 0, 100, 200, 88.0f, 44.0f, 50.0f, 62.0f },
                           Case { 0, 0, 150, 152, 100.0f, 50.0f, 75.0f, 68.0f },
                           Case { 0, 0, 101, 200, 89.0f, 44.5f, 50.5f, 62.5f } })
    {
        const auto knob = TavikLookAndFeel::getKnobGeometry (c.x, c.y, c.width, c.height);
        EXPECT_FLOAT_EQ (knob.size, c.size) << c.width << " x " << c.height;
        EXPECT_FLOAT_EQ (knob.radius, c.radius);
        EXPECT_FLOAT_EQ (knob.centreX, c.centreX);
        EXPECT_FLOAT_EQ (knob.centreY, c.centreY);
    }
}

namespace
{
    // One knob in a 148 x 158 area at the origin: size 106, r 53, centre (74, 71).
    struct KnobRender  : testing::Test
    {
        static constexpr float r = 53.0f, cx = 74.0f, cy = 71.0f;

        juce::Image draw (float sliderPos, int width = 148, int height = 158)
        {
            auto image = transparentImage (160, 240);
            juce::Graphics g (image);
            const auto angles = slider.getRotaryParameters();
            lookAndFeel.drawRotarySlider (g, 0, 0, width, height, sliderPos,
                                          angles.startAngleRadians, angles.endAngleRadians, slider);
            return image;
        }

        // The pixel under the point at this distance from the centre, clockwise from the top.
        static juce::Colour pixelAt (const juce::Image& image, float distance, float degrees,
                                     float centreX = cx, float centreY = cy)
        {
            const auto p = juce::Point<float> (centreX, centreY)
                               .getPointOnCircumference (distance, juce::degreesToRadians (degrees));
            return image.getPixelAt ((int) std::floor (p.x), (int) std::floor (p.y));
        }

        TavikLookAndFeel lookAndFeel;
        juce::Slider slider;
    };
}

TEST_F (KnobRender, PointerTurnsFromTickZeroToTickTwentyFour)
{
    // Default rotary angles: tick 0 lies 216 degrees clockwise from the top, tick 24 at 144.
    struct Case { float sliderPos, degrees; };
    const Case cases[] = { { 0.0f, 216.0f }, { 0.5f, 0.0f }, { 1.0f, 144.0f } };

    for (const auto& c : cases)
    {
        const auto image = draw (c.sliderPos);

        for (const auto& other : cases)
        {
            const auto pointer = pixelAt (image, 0.45f * r, other.degrees);

            if (&other == &c)
                EXPECT_TRUE (coloursMatch (pointer, duvividYellow)) << "sliderPos " << c.sliderPos;
            else
                EXPECT_FALSE (coloursMatch (pointer, duvividYellow, 40)) << "sliderPos " << c.sliderPos
                                                                         << " at " << other.degrees;
        }
    }
}

TEST_F (KnobRender, ScaleHasMajorTicksEveryFourthAndAGapAtTheBottom)
{
    const auto image = draw (0.5f);

    // Tick 12 stands straight up, two pixels wide, from r + 8 to r + 16: from x = 73 to the
    // edge at x = 75 that ends pixel 74.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (73, (int) (cy - r - 12.0f)), ivory.withAlpha ((juce::uint8) 0xF2)));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (74, (int) (cy - r - 9.5f)), ivory.withAlpha ((juce::uint8) 0xF2),
                               edgeTolerance));
    EXPECT_EQ (image.getPixelAt (74, (int) (cy - r - 17.5f)).getAlpha(), 0);

    // Minor tick 13 starts further out, at r + 11.
    EXPECT_EQ (pixelAt (image, r + 9.5f, 12.0f).getAlpha(), 0);
    EXPECT_GT (pixelAt (image, r + 13.5f, 12.0f).getAlpha(), 0x40);

    // The end ticks, and nothing between them through the bottom.
    EXPECT_GT (pixelAt (image, r + 12.0f, 216.0f).getAlpha(), 0x80);
    EXPECT_GT (pixelAt (image, r + 12.0f, 144.0f).getAlpha(), 0x80);
    EXPECT_EQ (pixelAt (image, r + 12.0f, 180.0f).getAlpha(), 0);
    EXPECT_EQ (pixelAt (image, r + 12.0f, 160.0f).getAlpha(), 0);
}

TEST_F (KnobRender, ImageBodyAndRingSitInsideTheScale)
{
    const auto image = draw (0.0f);

    EXPECT_EQ (image.getPixelAt ((int) cx, (int) cy).getAlpha(), 255);        // the knob image's cap
    EXPECT_LT (image.getPixelAt ((int) cx, (int) cy).getBrightness(), 0.4f);  // dark bakelite

    // The ring at 0.93 r lies just outside the image's disc, over transparency.
    const auto ring = pixelAt (image, 0.93f * r, 90.0f);
    EXPECT_TRUE (coloursMatch (ring, duvividYellow.withAlpha ((juce::uint8) 0xEB), 12));
}

TEST_F (KnobRender, DisabledKnobDimsEveryLayerButKeepsItsPointerPosition)
{
    slider.setEnabled (false);
    const auto image = draw (0.5f);

    // Premultiplied storage costs a little colour precision at low alpha.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (73, (int) (cy - r - 12.0f)), ivory.withAlpha ((juce::uint8) 0x40), 3));
    EXPECT_GT (pixelAt (image, r + 13.5f, 12.0f).getAlpha(), 0);               // minor ticks too,
    EXPECT_LE (pixelAt (image, r + 13.5f, 12.0f).getAlpha(), 0x40);            // at the same alpha

    // The image at opacity 0.42, the pointer at alpha 0x52 over it.
    EXPECT_NEAR (image.getPixelAt ((int) cx, (int) cy).getAlpha(), 107, 1);
    const auto pointerAlpha = 0x52 / 255.0f + (1.0f - 0x52 / 255.0f) * 0.42f;
    EXPECT_NEAR (pixelAt (image, 0.45f * r, 0.0f).getAlpha(), pointerAlpha * 255.0f, 3.0f);

    EXPECT_TRUE (coloursMatch (pixelAt (image, 0.93f * r, 90.0f), duvividYellow.withAlpha ((juce::uint8) 0x4C), 6));
}

TEST_F (KnobRender, WithoutAnImageTwoUndimmedDiscsStandIn)
{
    lookAndFeel.knobImage = {};

    for (const auto enabled : { true, false })
    {
        slider.setEnabled (enabled);
        const auto image = draw (0.0f);

        EXPECT_TRUE (coloursMatch (image.getPixelAt ((int) cx, (int) cy), juce::Colour (0xFF111416)));

        // The outer disc's gradient: light at the top left, dark at the bottom right.
        const auto topLeft = pixelAt (image, 0.88f * r, 315.0f), bottomRight = pixelAt (image, 0.88f * r, 135.0f);
        EXPECT_EQ (topLeft.getAlpha(), 255);
        EXPECT_GT (topLeft.getBrightness(), bottomRight.getBrightness() + 0.2f);
    }
}

TEST_F (KnobRender, PointerWidthHasAFloor)
{
    lookAndFeel.knobImage = {};   // the pointer then lies over the flat inner disc
    const auto inner = juce::Colour (0xFF111416);

    struct Case { int width, height; float expectedWidth; };

    for (const auto& c : { Case { 52, 92, 2.5f },          // size 40: 0.055 r would be 1.1
                           Case { 148, 158, 2.915f },      // size 106
                           Case { 152, 232, 3.85f } })     // size 140
    {
        const auto knob = TavikLookAndFeel::getKnobGeometry (0, 0, c.width, c.height);
        const auto image = draw (0.5f, c.width, c.height);
        const auto row = (int) (knob.centreY - 0.45f * knob.radius);

        // How much of the row the pointer covers, read from the red channel's blend.
        float covered = 0.0f;
        for (int x = (int) knob.centreX - 6; x <= (int) knob.centreX + 6; ++x)
            covered += (float) (image.getPixelAt (x, row).getRed() - inner.getRed())
                           / (float) (duvividYellow.getRed() - inner.getRed());

        EXPECT_NEAR (covered, c.expectedWidth, 0.1f) << c.width << " x " << c.height;
    }
}

TEST_F (KnobRender, NothingIsDrawnWithoutRoomForTheKnob)
{
    EXPECT_TRUE (isFullyTransparent (draw (0.5f, 12, 100)));
    EXPECT_TRUE (isFullyTransparent (draw (0.5f, 100, 52)));
    EXPECT_FALSE (isFullyTransparent (draw (0.5f, 13, 53)));
}

//==============================================================================
namespace
{
    struct ToggleRender  : testing::Test
    {
        juce::Image draw (const juce::String& text, bool on, int width = 96, int height = 84,
                          bool highlighted = false, bool down = false)
        {
            button.setButtonText (text);
            button.setToggleState (on, juce::dontSendNotification);
            button.setSize (width, height);

            auto image = transparentImage (juce::jmax (width, 1), juce::jmax (height + 2, 1));
            juce::Graphics g (image);
            lookAndFeel.drawToggleButton (g, button, highlighted, down);
            return image;
        }

        TavikLookAndFeel lookAndFeel;
        juce::ToggleButton button;
    };

    // The lowest and highest value of one channel over an area: a text's solid glyph pixels
    // reach the end of the range that faces away from the background.
    template <typename ReadChannel>
    juce::Range<int> channelRange (const juce::Image& image, juce::Rectangle<int> area, ReadChannel read)
    {
        auto range = juce::Range<int>::emptyRange ((int) read (image.getPixelAt (area.getX(), area.getY())));

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                range = range.getUnionWith ((int) read (image.getPixelAt (x, y)));

        return range;
    }

    int strongestAlpha (const juce::Image& image, int top, int bottom)
    {
        return channelRange (image, { 0, top, image.getWidth(), bottom - top },
                             [] (juce::Colour c) { return c.getAlpha(); }).getEnd();
    }
}

TEST_F (ToggleRender, LeverPointsUpWhenOnAndDownWhenOff)
{
    struct Case { const char* text; int height; bool on; int tipY, otherY; };

    for (const auto& c : { Case { "PHASE", 84, true, 17, 48 },
                           Case { "PHASE", 84, false, 48, 17 },
                           Case { "BOOST / MIC", 84, true, 25, 56 },
                           Case { "BOOST / MIC", 84, false, 56, 25 },
                           Case { "PHASE", 63, true, 12, 36 },           // k = 0.75: pivot 25.5
                           Case { "BOOST / MIC", 63, false, 42, 19 } })  // pivot 31.5
    {
        const auto image = draw (c.text, c.on, 96, c.height);
        EXPECT_TRUE (coloursMatch (image.getPixelAt (48, c.tipY), leverTip)) << c.text << " on " << c.on;
        EXPECT_FALSE (coloursMatch (image.getPixelAt (48, c.otherY), leverTip, 8)) << c.text << " on " << c.on;
    }
}

TEST_F (ToggleRender, LeverCaptionsDimWhenDisabled)
{
    for (const auto enabled : { true, false })
    {
        button.setEnabled (enabled);
        const auto expected = enabled ? 0xE6 : 0x59;

        EXPECT_EQ (strongestAlpha (draw ("PHASE", false), 64, 82), expected);
        EXPECT_EQ (strongestAlpha (draw ("BOOST / MIC", true), 0, 12), expected);
        EXPECT_EQ (strongestAlpha (draw ("BOOST / MIC", true), 66, 83), expected);
    }
}

TEST_F (ToggleRender, PillFaceShowsStateAndHighlightOnlyWhenOff)
{
    struct Case { bool on, highlighted; juce::Colour face; };

    for (const auto& c : { Case { true, false, brass },
                           Case { true, true, brass },
                           Case { false, false, juce::Colour (0xFF1B2328) },
                           Case { false, true, juce::Colour (0xFF343C40) } })
    {
        const auto image = draw ("LINK", c.on, 112, 32, c.highlighted);
        EXPECT_TRUE (coloursMatch (image.getPixelAt (4, 16), c.face))
            << "on " << c.on << " highlighted " << c.highlighted;
        EXPECT_TRUE (coloursMatch (image.getPixelAt (56, 32), juce::Colours::black.withAlpha ((juce::uint8) 0xA6)));
    }
}

TEST_F (ToggleRender, PillTextStaysBlackWhenOnAndDimsWhenOffAndDisabled)
{
    const auto redInText = [] (const juce::Image& image)
    {
        return channelRange (image, { 20, 6, 72, 20 }, [] (juce::Colour c) { return c.getRed(); });
    };

    for (const auto enabled : { true, false })
    {
        button.setEnabled (enabled);
        EXPECT_LE (redInText (draw ("SIZE 100%", true, 108, 28)).getStart(), paletteBlack.getRed() + 2);

        const auto offFace = juce::Colour (0xFF1B2328);
        const auto text = offFace.overlaidWith (ivory.withAlpha ((juce::uint8) (enabled ? 0xE6 : 0x59)));
        EXPECT_NEAR (redInText (draw ("SIZE 75%", false, 108, 28)).getEnd(), text.getRed(), 2);
    }
}

TEST_F (ToggleRender, StyleNeedsTheExactText)
{
    const auto offPillFace = juce::Colour (0xFF1B2328);

    for (const auto* text : { "phase", "PHASE ", "BOOST/MIC", "Analog", "", "LINK" })
        EXPECT_TRUE (coloursMatch (draw (text, false).getPixelAt (4, 42), offPillFace)) << '"' << text << '"';

    for (const auto* text : { "PHASE", "BOOST / MIC", "ANALOG" })
        EXPECT_FALSE (coloursMatch (draw (text, false).getPixelAt (4, 42), offPillFace, 4)) << text;
}

TEST_F (ToggleRender, LampKeyFaceFollowsTheState)
{
    const auto on = draw ("ANALOG", true, 54, 54), off = draw ("ANALOG", false, 54, 54);

    // Near the face's top-left corner the gradient still shows its first colour.
    EXPECT_TRUE (coloursMatch (on.getPixelAt (4, 4), juce::Colour (0xFFCCA366), 8));
    EXPECT_TRUE (coloursMatch (off.getPixelAt (4, 4), juce::Colour (0xFF777B7C), 8));
    EXPECT_TRUE (coloursMatch (on.getPixelAt (49, 49), juce::Colour (0xFF9D6847), 8));
    EXPECT_TRUE (coloursMatch (off.getPixelAt (49, 49), juce::Colour (0xFF303537), 8));
}

TEST_F (ToggleRender, DownFlagChangesNothingAndHighlightOnlyThePill)
{
    for (const auto* text : { "PHASE", "BOOST / MIC", "ANALOG", "LINK" })
        for (const auto on : { false, true })
        {
            const auto plain = draw (text, on, 96, 84);
            EXPECT_TRUE (imagesEqual (plain, draw (text, on, 96, 84, false, true))) << text;

            if (juce::String (text) != "LINK")
            {
                EXPECT_TRUE (imagesEqual (plain, draw (text, on, 96, 84, true, true))) << text;
            }
        }
}

TEST_F (ToggleRender, TinyButtonsClampTheirRectanglesAtZero)
{
    for (const auto on : { false, true })
    {
        for (int side = 0; side <= 2; ++side)
            EXPECT_TRUE (isFullyTransparent (draw ("LINK", on, side, side))) << side;

        for (int side = 0; side <= 4; ++side)
            EXPECT_TRUE (isFullyTransparent (draw ("ANALOG", on, side, side))) << side;
    }
}

//==============================================================================
TEST (PanelArtwork, BackgroundFrameAndRuleInBothLayouts)
{
    for (const auto stereo : { true, false })
    {
        OpenEditor open (stereo);
        const auto image = open.renderArtwork();
        const auto ruleY = stereo ? 520 : 465;

        EXPECT_TRUE (coloursMatch (image.getPixelAt (2, 300), paletteBlack, 0));          // outside the plate
        EXPECT_TRUE (coloursMatch (image.getPixelAt (300, image.getHeight() - 2), paletteBlack, 0));

        const auto line = ivory.withAlpha ((juce::uint8) 0xEB);
        EXPECT_TRUE (coloursMatch (image.getPixelAt (12, 300), image.getPixelAt (20, 300).overlaidWith (line), 3));
        EXPECT_TRUE (coloursMatch (image.getPixelAt (300, ruleY),
                                   image.getPixelAt (300, ruleY - 4).overlaidWith (line), 3));
        EXPECT_TRUE (coloursMatch (image.getPixelAt (300, ruleY - 2), image.getPixelAt (300, ruleY - 4), 1));
    }
}

TEST (PanelArtwork, GrainDotsLandWhereTheyShould)
{
    // The first five dots and the last two of each layout; a place that two dots share is
    // filled twice.
    struct Dot { int x, y, hits; };
    const auto grain = juce::Colours::white.withAlpha ((juce::uint8) 0x06);

    for (const auto stereo : { true, false })
    {
        OpenEditor open (stereo);
        const auto image = open.renderArtwork();

        EXPECT_TRUE (coloursMatch (image.getPixelAt (0, 0), paletteBlack.overlaidWith (grain)));

        const auto dots = stereo ? std::vector<Dot> { { 110, 60, 1 }, { 246, 134, 1 }, { 408, 222, 2 }, { 596, 324, 1 },
                                                      { 858, 222, 2 }, { 836, 134, 1 } }
                                 : std::vector<Dot> { { 110, 60, 1 }, { 246, 134, 2 }, { 408, 222, 1 }, { 596, 324, 1 },
                                                      { 598, 522, 1 }, { 416, 494, 1 } };

        for (const auto& dot : dots)
        {
            // The plate's gradient runs downwards, so the pixel beside a dot shows the plate alone.
            auto expected = image.getPixelAt (dot.x - 1, dot.y);

            for (int i = 0; i < dot.hits; ++i)
                expected = expected.overlaidWith (grain);

            EXPECT_TRUE (coloursMatch (image.getPixelAt (dot.x, dot.y), expected, dot.hits))
                << "stereo " << stereo << " at " << dot.x << ", " << dot.y;
            EXPECT_NE (image.getPixelAt (dot.x, dot.y), image.getPixelAt (dot.x - 1, dot.y));
        }
    }
}

TEST (PanelArtwork, CompactPanelIsTheFullPanelAtThreeQuarters)
{
    // Sixteen full-size pixels span exactly twelve compact ones, so each 16 x 16 block of the full
    // panel must have the mean colour of its 12 x 12 block on the compact panel. Glyph edges and
    // hairlines fall on other pixels at each size, which the blocks average out; a shape that
    // moves or keeps its full size does not.
    const auto blockMean = [] (const juce::Image& image, int bx, int by, int side)
    {
        float sum = 0.0f;

        for (int y = by * side; y < (by + 1) * side; ++y)
            for (int x = bx * side; x < (bx + 1) * side; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                sum += (float) (c.getRed() + c.getGreen() + c.getBlue());
            }

        return sum / (float) (3 * side * side);
    };

    for (const auto stereo : { true, false })
    {
        OpenEditor full (stereo), compact (stereo, true);
        const auto big = full.renderArtwork(), small = compact.renderArtwork();
        ASSERT_EQ (small.getWidth() * 4, big.getWidth() * 3);

        float worst = 0.0f;

        for (int by = 0; by < small.getHeight() / 12; ++by)
            for (int bx = 0; bx < small.getWidth() / 12; ++bx)
                worst = juce::jmax (worst, std::abs (blockMean (big, bx, by, 16) - blockMean (small, bx, by, 12)));

        EXPECT_LT (worst, 8.0f) << "stereo " << stereo;
    }
}

TEST (PanelArtwork, HeightIsNeverConsulted)
{
    OpenEditor open (true);
    const auto designed = open.renderArtwork();

    open.editor->setSize (1100, 700);
    const auto taller = open.renderArtwork();

    EXPECT_TRUE (imagesEqual (designed, taller.getClippedImage (designed.getBounds())));
    EXPECT_TRUE (coloursMatch (taller.getPixelAt (550, 650), paletteBlack, 0));
}

TEST (PanelArtwork, ControlsAndLinkNeverChangeTheArtwork)
{
    OpenEditor open (true);
    const auto before = open.renderArtwork();

    for (const auto* id : { "input", "output", "polarity", "micMode", "inputR", "outputR",
                            "polarityR", "micModeR", "stereoLink", "noise" })
        open.setParameter (id, open.processor.parameters.getParameter (id)->getValue() > 0.5f ? 0.1f : 0.9f);

    EXPECT_TRUE (imagesEqual (before, open.renderArtwork()));
}

//==============================================================================
namespace
{
    // Channel 1's and channel 2's input knobs at full size: the knob of a 150 x 176 slider,
    // 24 px of text box below, has r 50 and its centre at (145, 198) and (781, 198).
    constexpr int knobCentreY = 198, channel1KnobX = 145, channel2KnobX = 781;
}

TEST (PanelArtwork, LinkedChannelTwoKnobIsDimmed)
{
    OpenEditor open (true);
    ASSERT_TRUE (open.processor.parameters.getParameter ("stereoLink")->getValue() > 0.5f);

    const auto panel = open.renderPanel(), artwork = open.renderArtwork();

    // A knob layer over the plate, at the given colour and alpha.
    const auto expectLayer = [&] (int x, int y, juce::Colour colour, juce::uint8 alpha)
    {
        EXPECT_TRUE (coloursMatch (panel.getPixelAt (x, y),
                                   artwork.getPixelAt (x, y).overlaidWith (colour.withAlpha (alpha)), 3))
            << "at " << x << ", " << y;
    };

    // Tick 12, straight up from r + 8 to r + 16.
    expectLayer (channel1KnobX - 1, knobCentreY - 62, ivory, 0xF2);
    expectLayer (channel2KnobX - 1, knobCentreY - 62, ivory, 0x40);

    // The ring at 0.93 r, right of the centre, just outside the image's disc.
    expectLayer (channel1KnobX + 46, knobCentreY, duvividYellow, 0xEB);
    expectLayer (channel2KnobX + 46, knobCentreY, duvividYellow, 0x4C);

    // The same image pixel, opaque on channel 1 and at 0.42 opacity on channel 2.
    const auto body = panel.getPixelAt (channel1KnobX, knobCentreY);
    EXPECT_TRUE (coloursMatch (panel.getPixelAt (channel2KnobX, knobCentreY),
                               artwork.getPixelAt (channel2KnobX, knobCentreY).interpolatedWith (body, 0.42f), 2));

    // The pointers of both knobs stand straight up (input 30 of 0 to 60); channel 2's is faint.
    EXPECT_TRUE (coloursMatch (panel.getPixelAt (channel1KnobX, knobCentreY - 22), duvividYellow));
    const auto faint = panel.getPixelAt (channel2KnobX, knobCentreY - 22);
    EXPECT_NEAR (faint.getRed() - faint.getBlue(), 0x52 / 255.0 * (0xFF - 0x18), 16.0);
}

TEST (PanelArtwork, PanelSwitchesShowTheirParameters)
{
    OpenEditor open (true);

    // "PHASE" of channel 1 at (97, 326): the lever's tip below the pivot when off, above when on.
    EXPECT_TRUE (coloursMatch (open.renderPanel().getPixelAt (145, 326 + 48), leverTip));
    open.setParameter ("polarity", 1.0f);
    EXPECT_TRUE (coloursMatch (open.renderPanel().getPixelAt (145, 326 + 17), leverTip));

    // "LINK" at (494, 25): a brass pill while linked, a dark one when not.
    EXPECT_TRUE (coloursMatch (open.renderPanel().getPixelAt (498, 41), brass));
    open.setParameter ("stereoLink", 0.0f);
    EXPECT_TRUE (coloursMatch (open.renderPanel().getPixelAt (498, 41), juce::Colour (0xFF1B2328)));
}

//==============================================================================
// Not a check: writes what a user would see, for people to look at.
TEST (PanelScreenshots, WritesEveryPanelToPng)
{
    const juce::File folder (TAVIK_TEST_OUTPUT_DIR);
    ASSERT_TRUE (folder.createDirectory());

    struct Shot { bool stereo, compact, linked; const char* name; };

    for (const auto& shot : { Shot { true, false, true, "panel-stereo-full-linked.png" },
                              Shot { true, false, false, "panel-stereo-full-unlinked.png" },
                              Shot { true, true, true, "panel-stereo-compact-linked.png" },
                              Shot { true, true, false, "panel-stereo-compact-unlinked.png" },
                              Shot { false, false, true, "panel-mono-full.png" },
                              Shot { false, true, true, "panel-mono-compact.png" } })
    {
        OpenEditor open (shot.stereo, shot.compact);

        if (! shot.linked)
        {
            // Channel 2 on settings of its own, so that the unlinked panel shows the difference.
            open.setParameter ("stereoLink", 0.0f);
            open.setParameter ("inputR", 0.8f);
            open.setParameter ("outputR", 0.3f);
            open.setParameter ("micModeR", 1.0f);
        }

        const auto file = folder.getChildFile (shot.name);
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk()) << shot.name;
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (open.renderPanel(), out)) << shot.name;
    }
}
