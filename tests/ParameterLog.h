/*
 * Keeps, in the order they arrive, one string for each value change (the parameter's ID) and each
 * gesture start or end (the ID after "begin " or "end ") from every parameter of one processor. It
 * listens from construction until destruction and calls the processor in both, so the processor
 * must outlive the log. take hands over what has gathered since the last call and leaves the log
 * empty.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <utility>
#include <vector>

// Records every value change and change gesture of all parameters, in order.
class ParameterLog  : private juce::AudioProcessorParameter::Listener
{
public:
    using Events = std::vector<juce::String>;

    explicit ParameterLog (juce::AudioProcessor& p)  : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    ~ParameterLog() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    Events take()   { return std::exchange (events, {}); }

    bool anyGesture() const
    {
        // Only gesture starts are looked for, so a lone "end" event does not count as a gesture.
        return std::any_of (events.begin(), events.end(), [] (const juce::String& e) { return e.startsWith ("begin "); });
    }

private:
    void parameterValueChanged (int index, float) override                 { events.push_back (idOf (index)); }
    void parameterGestureChanged (int index, bool isStarting) override     { events.push_back ((isStarting ? "begin " : "end ") + idOf (index)); }

    juce::String idOf (int index) const
    {
        return dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index])->paramID;
    }

    juce::AudioProcessor& processor;
    Events events;
};
