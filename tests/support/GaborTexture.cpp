/*
 * Makes repeatable synthetic images and takes jets from them. writeModel chains the two helpers,
 * extracting one jet per bunch and writing the bunches as text; jets and bunches use the same
 * shared kernel bank.
 */
#include "tests/support/GaborTexture.h"

#include "facetracking/core/GaborKernelBank.h"
#include "facetracking/core/JetBunches.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <random>

namespace GaborTexture {

cv::Mat make(cv::Size size, double dx, double dy)
{
    struct Wave {
        double kx, ky, phase, amplitude;
    };
    // The fixed seed yields the same 24 waves on every call, so two images made with different
    // offsets show one texture, shifted. With dx = 0.5, pixel 10 holds the texture at x = 10.5.
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Wave waves[24];
    for (Wave &w : waves) {
        const double wavelength = 5.0 + 15.0 * unit(random);
        const double angle = std::numbers::pi * unit(random);
        w.kx = 2 * std::numbers::pi * std::cos(angle) / wavelength;
        w.ky = 2 * std::numbers::pi * std::sin(angle) / wavelength;
        w.phase = 2 * std::numbers::pi * unit(random);
        w.amplitude = 0.5 + unit(random);
    }
    cv::Mat image(size, CV_32F);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            double v = 0;
            for (const Wave &w : waves)
                v += w.amplitude * std::cos(w.kx * (x + dx) + w.ky * (y + dy) + w.phase);
            image.at<float>(y, x) = static_cast<float>(v);
        }
    }
    return image;
}

Jet jetAt(const cv::Mat &image, double x, double y)
{
    Jet jet(&GaborKernelBank::shared());
    jet.Extract(image, x, y);
    return jet;
}

void writeModel(const std::string &path)
{
    JetBunches bunches(&GaborKernelBank::shared());
    // The jets are taken at x = 40, 50, 60 and 70.
    for (int i = 0; i < 4; ++i)
        bunches.appendBunch({jetAt(make({128, 128}), 40 + 10 * i, 60)});
    std::ofstream out(path, std::ios::binary);
    bunches.WriteText(out);
}

}
