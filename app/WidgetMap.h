#pragma once

// A test aid for driving the real program from outside with real input: when the environment's
// TANDREL_WIDGET_MAP names a file, the program keeps in it (as JSON, a few times a second) the
// visible windows and widgets with their screen rectangles and texts, and which window is
// modal and which active. Nothing is written otherwise.
class WidgetMap
{
public:
    static void startFromEnvironment();
};
