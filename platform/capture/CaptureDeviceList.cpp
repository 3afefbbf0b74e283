#include "platform/capture/CaptureDeviceList.h"

#include "platform/movie/FfmpegUtil.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace {

struct ListedSources {
    // Tells a server that answered with no devices from one that did not answer; only the latter
    // leads to the ALSA list.
    bool answered = false;
    // A position in `entries`, or -1 when there is no default.
    int defaultIndex = -1;
    std::vector<std::pair<QString, QString>> entries; // name, description
};

ListedSources listSources(const char *formatName)
{
    // The FFmpeg device formats must be registered before one can be found by name; this does it
    // once, whichever thread comes first.
    static std::once_flag registered;
    std::call_once(registered, [] { avdevice_register_all(); });

    ListedSources listed;
    const AVInputFormat *format = av_find_input_format(formatName);
    if (!format)
        return listed;
    AVDeviceInfoList *list = nullptr;
    if (avdevice_list_input_sources(format, nullptr, nullptr, &list) < 0 || !list) {
        avdevice_free_list_devices(&list);
        return listed;
    }
    listed.answered = true;
    listed.defaultIndex = list->default_device;
    for (int i = 0; i < list->nb_devices; ++i) {
        const AVDeviceInfo *device = list->devices[i];
        // Entries with a null name are kept as empty strings, so positions still agree with
        // defaultIndex.
        listed.entries.emplace_back(QString::fromUtf8(device->device_name ? device->device_name : ""),
                                    QString::fromUtf8(device->device_description ? device->device_description : ""));
    }
    avdevice_free_list_devices(&list);
    return listed;
}

// The number after the five letters of "video": "video12" gives 12, while "video" or "videoX"
// gives -1.
int videoNumber(const QString &name)
{
    bool ok = false;
    const int number = name.mid(5).toInt(&ok);
    return ok ? number : -1;
}

// Can this node stream video? Asks the driver directly; nothing is streamed.
std::optional<QString> videoCaptureCard(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    v4l2_capability capability{};
    const bool queried = ::ioctl(fd, VIDIOC_QUERYCAP, &capability) == 0;
    ::close(fd);
    if (!queried)
        return std::nullopt;
    // With V4L2_CAP_DEVICE_CAPS set, `capabilities` covers the whole device and `device_caps` just
    // this node. Without the distinction, a webcam's metadata node would pass for a camera.
    const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                            : capability.capabilities;
    // The node must capture video and also offer a way to fetch it, by streaming or by read().
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & (V4L2_CAP_STREAMING | V4L2_CAP_READWRITE)))
        return std::nullopt;
    // The card name sits in a fixed-size array, so its length is bounded by that size.
    const auto *card = reinterpret_cast<const char *>(capability.card);
    return QString::fromUtf8(card, int(strnlen(card, sizeof capability.card))).trimmed();
}

std::optional<CaptureDevice> withIdentifier(const std::vector<CaptureDevice> &devices, const QString &identifier)
{
    // An empty identifier means no device was chosen and matches nothing.
    if (identifier.isEmpty())
        return std::nullopt;
    for (const CaptureDevice &device : devices) {
        if (device.identifier == identifier)
            return device;
    }
    return std::nullopt;
}

// A file name as one value of a filter's option inside a filter graph: escaped once for the
// option string and once more for the graph.
QString graphValue(const QString &value)
{
    // The order of the passes matters: a:b first becomes a\:b, then a\\:b, because the second pass
    // escapes the backslash added by the first. A comma is escaped in the second pass alone, so
    // a,b becomes a\,b.
    QString option;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('\'') || c == QLatin1Char(':') || c == QLatin1Char('='))
            option += QLatin1Char('\\');
        option += c;
    }
    QString graph;
    for (const QChar c : option) {
        if (QStringLiteral("\\',;[]").contains(c))
            graph += QLatin1Char('\\');
        graph += c;
    }
    return graph;
}

// Makes a device from an environment variable, or nothing when it is unset or blank. The
// identifier is fixed, so a remembered choice still matches after the variable's value changes.
std::optional<CaptureDevice> standIn(const char *variable, bool sound)
{
    const QString value = qEnvironmentVariable(variable).trimmed();
    if (value.isEmpty())
        return std::nullopt;
    CaptureDevice device;
    device.identifier = sound ? QStringLiteral("stand-in-microphone") : QStringLiteral("stand-in-camera");
    device.title = sound ? QStringLiteral("Stand-in microphone") : QStringLiteral("Stand-in camera");
    device.source = CaptureDeviceList::standInSource(value, sound);
    return device;
}

}

CaptureSource CaptureDeviceList::standInSource(const QString &value, bool sound)
{
    // A movie file is read as fast as it decodes unless the graph paces it to the clock.
    if (QFileInfo(value).isFile()) {
        const QString graph = sound ? QStringLiteral("amovie=%1:loop=0,arealtime") : QStringLiteral("movie=%1:loop=0,realtime");
        return {QStringLiteral("lavfi"), graph.arg(graphValue(QFileInfo(value).absoluteFilePath())), {}};
    }
    // Anything that is not an existing file is passed on unchanged as a graph, so its author does
    // the escaping.
    return {QStringLiteral("lavfi"), value, {}};
}

std::optional<CaptureDevice> CaptureDeviceList::standInCamera()
{
    return standIn("TANDREL_CAMERA", false);
}

std::optional<CaptureDevice> CaptureDeviceList::standInMicrophone()
{
    return standIn("TANDREL_MICROPHONE", true);
}

std::vector<CaptureDevice> CaptureDeviceList::cameras(const QString &deviceFolder)
{
    // Device nodes are neither plain files nor folders; QDir lists them only with the System
    // filter.
    QStringList nodes = QDir(deviceFolder).entryList({QStringLiteral("video*")}, QDir::System | QDir::Files);
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(), [](const QString &n) { return videoNumber(n) < 0; }),
                nodes.end());
    // Compared as numbers, since by name video10 would come before video2.
    std::sort(nodes.begin(), nodes.end(), [](const QString &a, const QString &b) { return videoNumber(a) < videoNumber(b); });

    std::vector<CaptureDevice> cameras;
    // Placed first, which also makes it the default camera.
    if (std::optional<CaptureDevice> standIn = standInCamera())
        cameras.push_back(*standIn);
    const QString byIdFolder = deviceFolder + QStringLiteral("/v4l/by-id");
    for (const QString &node : nodes) {
        const QString path = deviceFolder + QLatin1Char('/') + node;
        const std::optional<QString> card = videoCaptureCard(path);
        if (!card)
            continue;
        CaptureDevice device;
        // This is also the address that gets opened, so a by-id link still leads to the same
        // camera after its node number changes.
        device.identifier = stableCameraIdentifier(path, byIdFolder);
        device.title = card->isEmpty() ? node : *card;
        device.source = {QStringLiteral("v4l2"), device.identifier, {}};
        cameras.push_back(device);
    }
    return cameras;
}

QString CaptureDeviceList::stableCameraIdentifier(const QString &devicePath, const QString &byIdFolder)
{
    const QString target = QFileInfo(devicePath).canonicalFilePath();
    // The path is empty when the device node does not exist, and no link could be matched to it.
    if (target.isEmpty())
        return devicePath;
    QStringList links = QDir(byIdFolder).entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    QString chosen;
    for (const QString &link : links) {
        const QString path = byIdFolder + QLatin1Char('/') + link;
        if (QFileInfo(path).canonicalFilePath() != target)
            continue;
        // The first match in name order is held until an "-index0" link takes its place.
        if (chosen.isEmpty() || link.endsWith(QLatin1String("-index0")))
            chosen = path;
    }
    return chosen.isEmpty() ? devicePath : chosen;
}

std::vector<CaptureDevice> CaptureDeviceList::alsaMicrophones(const std::vector<std::pair<QString, QString>> &hints)
{
    std::vector<CaptureDevice> microphones;
    for (const auto &[name, description] : hints) {
        // ALSA hints may name one device several times through different plugins; keeping a single
        // prefix avoids duplicates.
        if (!name.startsWith(QLatin1String("plughw:CARD=")))
            continue;
        CaptureDevice device;
        device.identifier = name;
        // ALSA describes a device on two lines: card and device, then what the plugin does.
        device.title = description.section(QLatin1Char('\n'), 0, 0).trimmed();
        if (device.title.isEmpty())
            device.title = name;
        device.source = {QStringLiteral("alsa"), name, {}};
        microphones.push_back(device);
    }
    return microphones;
}

namespace {

// Declared early because listMicrophones() calls it. The number paired with the list is the
// default's position in that list, or -1 when none is known.
std::pair<std::vector<CaptureDevice>, int> listSystemMicrophones();

std::pair<std::vector<CaptureDevice>, int> listMicrophones()
{
    // The stand-in, when set, comes first and is the default.
    if (std::optional<CaptureDevice> standIn = CaptureDeviceList::standInMicrophone()) {
        std::vector<CaptureDevice> microphones = listSystemMicrophones().first;
        microphones.insert(microphones.begin(), *standIn);
        return {microphones, 0};
    }
    return listSystemMicrophones();
}

std::pair<std::vector<CaptureDevice>, int> listSystemMicrophones()
{
    const ListedSources pulse = listSources("pulse");
    // An answer without any usable source gives an empty list and does not fall back to ALSA.
    if (pulse.answered) {
        std::vector<CaptureDevice> microphones;
        int defaultIndex = -1;
        for (int i = 0; i < int(pulse.entries.size()); ++i) {
            const auto &[name, description] = pulse.entries[size_t(i)];
            if (name.isEmpty() || name.endsWith(QLatin1String(".monitor")))
                continue;
            // Skipped entries shift positions, so the default is recorded by its place in the
            // filtered list. With a monitor at 0 and the default microphone at 1, it becomes 0; if
            // the default is itself a monitor, it stays -1.
            if (i == pulse.defaultIndex)
                defaultIndex = int(microphones.size());
            microphones.push_back({name, description.isEmpty() ? name : description, {QStringLiteral("pulse"), name, {}}});
        }
        return {microphones, defaultIndex};
    }
    // The ALSA list carries no default, hence -1.
    return {CaptureDeviceList::alsaMicrophones(listSources("alsa").entries), -1};
}

}

std::vector<CaptureDevice> CaptureDeviceList::microphones()
{
    return listMicrophones().first;
}

std::optional<CaptureDevice> CaptureDeviceList::defaultCamera()
{
    const std::vector<CaptureDevice> all = cameras();
    if (all.empty())
        return std::nullopt;
    return all.front();
}

std::optional<CaptureDevice> CaptureDeviceList::defaultMicrophone()
{
    const auto [all, defaultIndex] = listMicrophones();
    if (all.empty())
        return std::nullopt;
    // Without a known default the first microphone is taken; the check above ensures there is one.
    return all[size_t(defaultIndex >= 0 ? defaultIndex : 0)];
}

std::optional<CaptureDevice> CaptureDeviceList::cameraWithIdentifier(const QString &identifier)
{
    return withIdentifier(cameras(), identifier);
}

std::optional<CaptureDevice> CaptureDeviceList::microphoneWithIdentifier(const QString &identifier)
{
    return withIdentifier(microphones(), identifier);
}
