/*
 * Parses the annotation text into sources and faces, and loads the pictures those faces name. A
 * source line has to come before the faces it covers, because each face is checked against the
 * sources read so far. Images are looked up by the same file string the parser stores, so
 * "clip.mp4#N" passes through unchanged and is only split when its picture is asked for.
 */
#include "Annotations.h"

#include "bench/ClipFrames.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>

Annotations readAnnotations(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    Annotations result;
    std::string line;
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        const auto fail = [&](const std::string &what) {
            throw std::runtime_error(path + ":" + std::to_string(lineNo) + ": " + what);
        };
        if (const auto hash = line.find('#'); hash != std::string::npos && (hash == 0 || std::isspace((unsigned char)line[hash - 1])))
            line.erase(hash);
        std::istringstream words(line);
        AnnotatedFace face;
        if (!(words >> face.file))
            continue;
        if (face.file == "source") {
            FaceSource source;
            std::string word;
            if (!(words >> source.prefix >> source.package))
                fail("expected: source PREFIX PACKAGE LICENCE");
            while (words >> word)
                source.licence += (source.licence.empty() ? "" : " ") + word;
            if (source.licence.empty())
                fail("a source needs its licence");
            result.sources.push_back(source);
            continue;
        }
        float values[8];
        for (float &v : values) {
            std::string word;
            words >> word;
            // The number must fill the whole word: "12px" parses as 12 but stops at the p, and is
            // refused.
            const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
            if (word.empty() || ec != std::errc() || end != word.data() + word.size())
                fail("expected 8 numbers");
        }
        // Faces of one image that name no person therefore share one, the file name.
        if (!(words >> face.person))
            face.person = face.file;
        std::string extra;
        if (words >> extra)
            fail("trailing text");
        bool covered = false;
        for (const FaceSource &s : result.sources)
            covered = covered || face.file.compare(0, s.prefix.size(), s.prefix) == 0;
        if (!covered)
            fail(face.file + " has no source line (package and licence) above it");
        for (int i = 0; i < 4; ++i)
            face.points[i] = cv::Point2f(values[2 * i], values[2 * i + 1]);
        result.faces.push_back(face);
    }
    return result;
}

const cv::Mat &FaceImages::colour(const std::string &file)
{
    // A std::map never moves its elements, so returned references outlive later insertions. A
    // failed load leaves the entry empty and is tried again next time.
    cv::Mat &image = m_images[file];
    if (!image.empty())
        return image;
    const auto hash = file.rfind('#');
    if (hash == std::string::npos) {
        image = cv::imread(m_folder + "/" + file, cv::IMREAD_COLOR);
        return image;
    }
    const std::string clip = file.substr(0, hash);
    // Stays -1 when no number follows the '#', which the range test below turns into an empty
    // image.
    int frame = -1;
    std::from_chars(file.data() + hash + 1, file.data() + file.size(), frame);
    std::vector<cv::Mat> &frames = m_clips[clip];
    if (frames.empty())
        frames = ClipFrames::read(m_folder + "/" + clip);
    if (frame >= 0 && frame < int(frames.size()))
        cv::cvtColor(frames[size_t(frame)], image, cv::COLOR_BGRA2BGR);
    return image;
}

cv::Point2f scaledPoint(cv::Point2f q, float sx, float sy)
{
    // Halving the frame takes x = 10 to 10.5 * 0.5 - 0.5 = 4.75, not 5.
    return {(q.x + 0.5f) * sx - 0.5f, (q.y + 0.5f) * sy - 0.5f};
}
