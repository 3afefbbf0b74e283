// OpenCV's own picture codecs come with GDAL, Poppler, HDF5, GDCM and some seventy libraries
// more, which the dynamic loader paid for at every start: nearly half of the launch. The face
// tracker reads and writes only plain PNG and JPEG files (its mask, debug dumps, the tools'
// sheets), so OpenCV's two file calls are answered here by Qt's readers and writers, and the
// codecs module is not linked at all.

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QString>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

namespace {

cv::Mat matOf(const QImage &image, int type)
{
    cv::Mat mat(image.height(), image.width(), type);
    const size_t rowBytes = size_t(image.width()) * mat.elemSize();
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(mat.ptr(y), image.constScanLine(y), rowBytes);
    return mat;
}

}

cv::Mat cv::imread(const cv::String &filename, int flags)
{
    QImageReader reader(QString::fromStdString(filename));
    reader.setDecideFormatFromContent(true);
    // As OpenCV does: a photo stands as its camera's orientation tag says, unless asked otherwise.
    reader.setAutoTransform(flags != IMREAD_UNCHANGED && !(flags & IMREAD_IGNORE_ORIENTATION));
    const QImage image = reader.read();
    if (image.isNull())
        return cv::Mat();
    if (flags == IMREAD_UNCHANGED) {
        if (image.hasAlphaChannel())
            return matOf(image.convertToFormat(QImage::Format_ARGB32), CV_8UC4); // B, G, R, A in memory
        if (image.isGrayscale())
            return matOf(image.convertToFormat(QImage::Format_Grayscale8), CV_8UC1);
    }
    const cv::Mat colour = matOf(image.convertToFormat(QImage::Format_BGR888), CV_8UC3);
    if (flags != IMREAD_UNCHANGED && !(flags & IMREAD_COLOR)) {
        cv::Mat grey;
        cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
        return grey;
    }
    return colour;
}

bool cv::imwrite(const cv::String &filename, cv::InputArray img, const std::vector<int> &params)
{
    const cv::Mat mat = img.getMat();
    if (mat.empty() || mat.depth() != CV_8U)
        return false;
    QImage::Format format;
    switch (mat.channels()) {
    case 1: format = QImage::Format_Grayscale8; break;
    case 3: format = QImage::Format_BGR888; break;
    case 4: format = QImage::Format_ARGB32; break;
    default: return false;
    }
    QImage image(mat.cols, mat.rows, format);
    const size_t rowBytes = size_t(mat.cols) * mat.elemSize();
    for (int y = 0; y < mat.rows; ++y)
        std::memcpy(image.scanLine(y), mat.ptr(y), rowBytes);
    const QString name = QString::fromStdString(filename);
    QImageWriter writer(name);
    const QByteArray suffix = QFileInfo(name).suffix().toLower().toLatin1();
    writer.setFormat(suffix);
    int quality = 95; // OpenCV's JPEG quality unless the call names one
    for (size_t i = 0; i + 1 < params.size(); i += 2) {
        if (params[i] == IMWRITE_JPEG_QUALITY)
            quality = params[i + 1];
    }
    if (suffix == "jpg" || suffix == "jpeg")
        writer.setQuality(quality);
    return writer.write(image);
}
