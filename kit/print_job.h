#pragma once
// The print command at work. The till never waits for the printing itself, only for the
// command's answer, and that in the event loop: Print returns at once. A command that cannot be
// started, or that ends with a failure, is reported in a "Print" dialog on the window that
// printed, naming the command, its exit status and the first line it wrote on standard error.
//
// The command belongs to the application, not to the window: a window closed while its command
// still runs leaves it running, and its answer then shows nothing. A command still running when
// the program ends is stopped with it.

class QString;
class QWidget;

namespace ims::kit {

struct PrintCommand;

// Starts the command, started directly (never through a shell) with file as its last argument.
void start_print_job(QWidget* owner, const PrintCommand& command, const QString& file);

}  // namespace ims::kit
