#include <benchmark/benchmark.h>

#include "PluginEditor.h"

// One full frame of the stereo editor, panel and controls, painted by JUCE's software renderer
// as a window repaint would: at full size (1100 x 600) and at the compact size (825 x 450).
// The goal is at most 8 ms per frame; read the median of the repetitions.
namespace
{
    void paintStereoEditor (benchmark::State& state, bool compact)
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        PellmarAudioProcessor processor;

        if (compact)
            processor.parameters.state.setProperty ("uiCompact", true, nullptr);

        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        juce::Image frame (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());

        for (auto _ : state)
        {
            juce::Graphics g (frame);
            editor->paintEntireComponent (g, true);
            benchmark::ClobberMemory();
        }

        state.SetLabel ((juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight())).toStdString());
        processor.editorBeingDeleted (editor.get());
    }
}

BENCHMARK_CAPTURE (paintStereoEditor, full, false)
    ->Unit (benchmark::kMillisecond)->Repetitions (9)->ReportAggregatesOnly (true);

BENCHMARK_CAPTURE (paintStereoEditor, compact, true)
    ->Unit (benchmark::kMillisecond)->Repetitions (9)->ReportAggregatesOnly (true);
