#include "kit/print_job.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QWidget>

#include "kit/dialogs.h"
#include "kit/guard.h"
#include "kit/print_command.h"

namespace ims::kit {

namespace {

// Enough of the command's standard error for its first line; the rest is read and dropped, so
// that a command that writes without end cannot fill the till's memory.
constexpr qsizetype kKeptErrors = 4096;
constexpr qsizetype kLongestLine = 300;

// The first line of what the command wrote that holds more than spaces, shortened to fit a
// dialog; empty when there is none.
QString first_line(const QByteArray& errors) {
    for (const QByteArray& line : errors.split('\n')) {
        QString text = QString::fromLocal8Bit(line).trimmed();
        if (text.isEmpty()) continue;
        if (text.size() > kLongestLine) text = text.left(kLongestLine) + QChar(0x2026);
        return text;
    }
    return {};
}

// QProcess names the call that failed ("execvp: No such file or directory"); the reason alone
// tells the shop more.
QString start_failure(const QString& error) {
    const qsizetype colon = error.indexOf(QStringLiteral(": "));
    if (error.startsWith(QStringLiteral("exec")) && colon > 0) return error.mid(colon + 2);
    return error;
}

class PrintJob : public QObject {
public:
    PrintJob(QWidget* owner, const PrintCommand& command, const QString& file)
        : QObject(QCoreApplication::instance()), owner_(owner), name_(command.program) {
        auto* process = new QProcess(this);
        process_ = process;
        // What the command prints on standard output (lp's request id) goes where the till's
        // own output goes, as it always has; nothing is read from standard input.
        process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
        process->setStandardInputFile(QProcess::nullDevice());
        connect(process, &QProcess::readyReadStandardError, this, [this] { keep_errors(); });
        // Queued: the answer is told from the event loop, after Print has returned, even when
        // QProcess knows it at once.
        connect(
            process, &QProcess::errorOccurred, this,
            [this](QProcess::ProcessError error) {
                // A crash is told by finished(), which follows; other errors (a failed read)
                // leave the command running.
                if (error == QProcess::FailedToStart)
                    end(QStringLiteral("The print command %1 could not be started: %2")
                            .arg(name_, start_failure(process_->errorString())));
            },
            Qt::QueuedConnection);
        connect(
            process, &QProcess::finished, this,
            [this](int code, QProcess::ExitStatus status) {
                keep_errors();
                if (status == QProcess::CrashExit) {
                    end(with_errors(QStringLiteral("The print command %1 ended abnormally "
                                                   "(it crashed or was killed)")
                                        .arg(name_)));
                } else if (code != 0) {
                    end(with_errors(QStringLiteral("The print command %1 failed with exit "
                                                   "status %2")
                                        .arg(name_)
                                        .arg(code)));
                } else {
                    end(QString());
                }
            },
            Qt::QueuedConnection);
        process->start(command.program, command.arguments + QStringList{file});
    }

private:
    void keep_errors() {
        const QByteArray more = process_->readAllStandardError();
        if (errors_.size() < kKeptErrors) errors_ += more.left(kKeptErrors - errors_.size());
    }

    QString with_errors(const QString& failure) const {
        const QString line = first_line(errors_);
        return line.isEmpty() ? failure : failure + QStringLiteral(": ") + line;
    }

    // Told once. The job goes once the event loop it was told in runs again; the report touches
    // nothing of it, since the dialog's own loop may outlast it.
    void end(QString failure) {
        if (ended_) return;
        ended_ = true;
        deleteLater();
        const QPointer<QWidget> owner = owner_;
        if (failure.isEmpty() || !owner) return;  // a closed window hears nothing
        unguarded("print", [&] { error(owner, QStringLiteral("Print"), failure); });
    }

    QPointer<QWidget> owner_;
    QString name_;
    QProcess* process_ = nullptr;  // a child: stopped and deleted with the job
    QByteArray errors_;
    bool ended_ = false;
};

}  // namespace

void start_print_job(QWidget* owner, const PrintCommand& command, const QString& file) {
    new PrintJob(owner, command, file);  // owned by the application; deletes itself when told
}

}  // namespace ims::kit
