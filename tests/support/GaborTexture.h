#pragma once

#include "facetracking/core/Jet.h"

#include <opencv2/core.hpp>

#include <string>

// A smooth synthetic texture for jet tests: a fixed sum of plane waves of 5 to 20 pixel
// wavelength, evaluated exactly at any sub-pixel offset, as a one-channel float image.
namespace GaborTexture {
// Pixel (x, y) holds the texture at (x + dx, y + dy).
cv::Mat make(cv::Size size, double dx = 0, double dy = 0);
// The jet of `image` at (x, y) on the process's built-in kernel bank.
Jet jetAt(const cv::Mat &image, double x, double y);
// A tracking model file of four one-jet bunches from the texture, enough for the model to load.
void writeModel(const std::string &path);
}
