#pragma once

#include <QByteArray>
#include <QtGlobal>

class TmdCustomATProcessor;

// One collected (or completed) modem reply.
class TATReply
{
public:
    explicit TATReply(TmdCustomATProcessor *aOwner = nullptr);

    void Clear();
    void Assign(const TATReply *aSrc);
    // True when the reply matched a pattern of kind 3 (ERROR) in the owner's
    // current driver.
    bool IsError() const;

    TmdCustomATProcessor *fOwner;
    QByteArray sData;       // every byte since the reply was last cleared
    QByteArray sDataUseful; // sData without the final pattern, trimmed
    qint32 idResponse = -1; // position of the matched pattern, -1 when none
    qint32 idDriverCmd = -1; // driver command line answered, -1 when unknown
    bool flReady = false;
};
