#include "TerminalMessages.h"

#include "TmdLogFile.h"

#include <QtGlobal>

#include <cstdio>

namespace {
QtMessageHandler previousHandler = nullptr;

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString line = TerminalMessages::escaped(message);
    if (previousHandler) {
        previousHandler(type, context, line);
        return;
    }
    const QByteArray bytes = qFormatLogMessage(type, context, line).toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
} // namespace

void TerminalMessages::install()
{
    const QtMessageHandler previous = qInstallMessageHandler(handle);
    if (previous != handle)
        previousHandler = previous;
}

QString TerminalMessages::escaped(const QString &message)
{
    return TmdLogFile::EscapeControls(message);
}
