/*
 * Keeps a sorted list model of the serial ports and passes the chosen one's path to the attached
 * link. Changes in the device folders, or an optional periodic timer, lead to refresh, which
 * rescans and resets the model only when the list differs. The choice is remembered by path as
 * well as by row, because rows shift when ports come and go.
 */
#include "TmdDeviceBox.h"

#include "TmdComm.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QSerialPortInfo>
#include <QTimer>

namespace {
const QString kDevFolder = QStringLiteral("/dev");
const QString kByIdFolder = QStringLiteral("/dev/serial/by-id");
constexpr int kSettleMs = 500;
} // namespace

TmdDeviceBox::TmdDeviceBox(QObject *parent)
    : QAbstractListModel(parent)
    , fTimer(new QTimer(this))
    , fSettle(new QTimer(this))
    , fWatcher(new QFileSystemWatcher(this))
{
    connect(fTimer, &QTimer::timeout, this, &TmdDeviceBox::refresh);
    // Each folder change restarts this single-shot timer, so a burst of changes while a port is
    // plugged in causes one scan, 500 ms after the last of them.
    fSettle->setSingleShot(true);
    fSettle->setInterval(kSettleMs);
    connect(fSettle, &QTimer::timeout, this, [this] {
        watchDeviceFolders(); // /dev/serial/by-id appears with the first USB port
        refresh();
    });
    connect(fWatcher, &QFileSystemWatcher::directoryChanged, fSettle, qOverload<>(&QTimer::start));
    watchDeviceFolders();
    fEntries = scan();
}

// Can be called repeatedly: folders already watched are skipped and absent ones are left for a
// later call. The watcher drops a folder that is deleted, so one that reappears has to be added
// again.
void TmdDeviceBox::watchDeviceFolders()
{
    const QStringList watched = fWatcher->directories();
    for (const QString &folder : {kDevFolder, kByIdFolder}) {
        if (!watched.contains(folder) && QFileInfo(folder).isDir())
            fWatcher->addPath(folder);
    }
}

TmdDeviceBox::~TmdDeviceBox() = default;

QList<TmdDeviceBox::Entry> TmdDeviceBox::scan()
{
    // Stable names survive re-plugging, unlike ttyUSB numbers.
    QHash<QString, QString> stableByNode;
    const QDir byId(kByIdFolder);
    if (byId.exists()) {
        // The links point at device nodes, not regular files, and QDir lists those only with the
        // System filter.
        const QFileInfoList links = byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
        for (const QFileInfo &link : links)
            stableByNode.insert(link.canonicalFilePath(), link.absoluteFilePath());
    }
    QList<Entry> entries;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : ports) {
        Entry e;
        e.systemPath = info.systemLocation();
        // Both sides are resolved to the real node, so a link to ../../ttyUSB0 matches
        // /dev/ttyUSB0. A port without a link keeps its system path.
        e.path = stableByNode.value(QFileInfo(e.systemPath).canonicalFilePath(), e.systemPath);
        e.description = info.description();
        entries.append(e);
    }
    // The fixed order lets refresh compare two scans row by row.
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.path < b.path; });
    return entries;
}

int TmdDeviceBox::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : int(fEntries.size());
}

QVariant TmdDeviceBox::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= fEntries.size())
        return {};
    const Entry &e = fEntries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return e.description.isEmpty() ? e.path : QStringLiteral("%1 (%2)").arg(e.path, e.description);
    case Qt::ToolTipRole:
        return e.systemPath;
    case PortPathRole:
        return e.path;
    case DescriptionRole:
        return e.description;
    default:
        return {};
    }
}

void TmdDeviceBox::setComm(TmdComm *aComm)
{
    fComm = aComm;
    // A port chosen before the link was attached is handed over now; with no choice the link keeps
    // the path it has.
    if (fComm && fDeviceIndex >= 0)
        fComm->setDevicePath(fEntries.at(fDeviceIndex).path);
}

void TmdDeviceBox::setDeviceIndex(int aIndex)
{
    // Any index outside the list clears the choice, the remembered path and the link's path.
    if (aIndex < 0 || aIndex >= fEntries.size()) {
        fDeviceIndex = -1;
        fSelectedPath.clear();
        if (fComm)
            fComm->setDevicePath(QString());
        return;
    }
    fDeviceIndex = aIndex;
    fSelectedPath = fEntries.at(aIndex).path;
    if (fComm)
        fComm->setDevicePath(fSelectedPath);
}

// Accepts either name of a port, so a choice stored as /dev/ttyUSB0 is still found once that port
// is listed under its stable link. Answers -1 when absent.
int TmdDeviceBox::indexOfPath(const QString &aPath) const
{
    for (int i = 0; i < fEntries.size(); ++i) {
        if (fEntries.at(i).path == aPath || fEntries.at(i).systemPath == aPath)
            return i;
    }
    return -1;
}

void TmdDeviceBox::setRefreshInterval(int ms)
{
    if (ms <= 0)
        fTimer->stop();
    else
        fTimer->start(ms);
}

void TmdDeviceBox::refresh()
{
    QList<Entry> now = scan();
    const auto same = [](const QList<Entry> &a, const QList<Entry> &b) {
        if (a.size() != b.size())
            return false;
        for (int i = 0; i < a.size(); ++i) {
            if (a.at(i).path != b.at(i).path || a.at(i).description != b.at(i).description)
                return false;
        }
        return true;
    };
    // An unchanged scan stops here, since a model reset makes attached views lose their selection
    // and scroll position.
    if (same(now, fEntries))
        return;
    beginResetModel();
    fEntries = std::move(now);
    endResetModel();
    // Keep the chosen port chosen while it exists.
    fDeviceIndex = fSelectedPath.isEmpty() ? -1 : indexOfPath(fSelectedPath);
    // If the chosen port has vanished the index is now -1, but its path stays remembered, so a
    // later refresh selects it again once it returns. The link's own path is not touched here.
    emit devicesChanged();
}
