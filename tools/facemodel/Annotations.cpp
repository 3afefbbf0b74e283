#include "Annotations.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

std::vector<AnnotatedFace> readAnnotations(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    std::vector<AnnotatedFace> faces;
    std::string line;
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        AnnotatedFace face;
        if (!(words >> face.file))
            continue;
        float values[8];
        for (float &v : values) {
            std::string word;
            words >> word;
            const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
            if (word.empty() || ec != std::errc() || end != word.data() + word.size())
                throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": expected 8 numbers");
        }
        std::string extra;
        if (words >> extra)
            throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": trailing text");
        for (int i = 0; i < 4; ++i)
            face.points[i] = cv::Point2f(values[2 * i], values[2 * i + 1]);
        faces.push_back(face);
    }
    return faces;
}
