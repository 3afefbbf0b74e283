#pragma once

// The tracker's own measurements, with a note of the detection passes each step ran and the
// thread's CPU time they took: what makes a slow step slow. Header-only: benchmarks are one
// file each.

#include "Measures.h"

#include "facetracking/core/FaceTrackProbe.h"

#include <cstdio>
#include <string>

class PassLog : public FaceTrackProbe
{
public:
    // Forgets the passes of the step before.
    void startStep()
    {
        m_passes.clear();
        m_passCpu = 0;
    }
    // The passes since startStep(), in the order they ran ("none" for none).
    const std::string &passes() const
    {
        static const std::string none = "none";
        return m_passes.empty() ? none : m_passes;
    }
    // Their CPU seconds, cascade and working copy.
    double passCpu() const { return m_passCpu; }

    std::vector<FaceCandidate> find(FaceDetect &detector, const cv::Mat &grey, const DetectionPass &pass) override
    {
        const double t0 = threadCpu();
        std::vector<FaceCandidate> found = FaceTrackProbe::find(detector, grey, pass);
        m_passCpu += threadCpu() - t0;
        if (!m_passes.empty())
            m_passes += " + ";
        m_passes += name(pass);
        return found;
    }

    static std::string name(const DetectionPass &pass)
    {
        char text[96];
        if (pass.degrees != 0)
            std::snprintf(text, sizeof text, "%+.0f", pass.degrees);
        else
            std::snprintf(text, sizeof text, "%s", pass.equalised ? "equalised" : pass.workingWidth > 240 ? "finer" : "upright");
        std::string out = text;
        if (!pass.wholeFrame()) {
            // The window's share of the frame's area: a turned pass's cost goes with it.
            std::snprintf(text, sizeof text, " over %.0f%%", 100 * (pass.right - pass.left) * (pass.bottom - pass.top));
            out += text;
        }
        return out;
    }

private:
    std::string m_passes;
    double m_passCpu = 0;
};
