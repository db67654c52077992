#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QStringList>

class QFileSystemWatcher;
class QTimer;
class TmdComm;

// The list of the system's serial ports as an item model (for a combo box):
// each port by its stable /dev/serial/by-id/ name where one exists, shown
// with its description, reloaded when ports come and go. Choosing an entry
// sets the device path of the bound TmdComm.
//
// Ports come and go with their device nodes, so the box watches /dev (and
// /dev/serial/by-id) instead of polling: an idle gateway must not wake up to
// enumerate ports nobody is looking at.
class TmdDeviceBox : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles { PortPathRole = Qt::UserRole + 1, DescriptionRole };

    struct Entry
    {
        QString path;        // what the port is opened by
        QString systemPath;  // the device node (/dev/ttyUSB0)
        QString description;
    };

    explicit TmdDeviceBox(QObject *parent = nullptr);
    ~TmdDeviceBox() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void setComm(TmdComm *aComm);
    TmdComm *Comm() const { return fComm; }
    // -1 selects no entry (the port number of the link is then used).
    int DeviceIndex() const { return fDeviceIndex; }
    void setDeviceIndex(int aIndex);
    QList<Entry> Entries() const { return fEntries; }
    int indexOfPath(const QString &aPath) const;

    // Interval of an additional periodic scan in ms (0, the default, stops
    // it), for systems where the device folder cannot be watched.
    void setRefreshInterval(int ms);

public slots:
    // Rescans the ports; the model changes only when the list did.
    void refresh();

signals:
    void devicesChanged();

private:
    static QList<Entry> scan();
    void watchDeviceFolders();

    QList<Entry> fEntries;
    QPointer<TmdComm> fComm;
    int fDeviceIndex = -1;
    QString fSelectedPath;
    QTimer *fTimer;
    // Node changes come in bursts (a modem creates several ttys and links);
    // one scan after the burst settles.
    QTimer *fSettle;
    QFileSystemWatcher *fWatcher;
};
