// The least a Qt program does to do what Tolvane does at start: show a small window and send
// one byte on a serial port (9600 8N1, DTR and RTS cleared). The start-up benchmark
// measures it beside the program, as the floor to compare with; with --label the window
// also shows one line of text, which is what the fonts cost. A digit key 1 to 8 sends that
// byte: the floor of a key press's way to the switch.
//
//     bare_start [--label] PORT [BYTE]
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QSerialPort>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
class TBareWindow : public QWidget {
public:
    explicit TBareWindow(QSerialPort &port) :
        QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
        m_port(port)
    {
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() < Qt::Key_1 || event->key() > Qt::Key_8)
            return QWidget::keyPressEvent(event);
        const char byte = static_cast<char>(event->key() - Qt::Key_0);
        m_port.write(&byte, 1);
        m_port.flush();
    }

private:
    QSerialPort &m_port;
};
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    int arg = 1;
    const bool label = argc > arg && std::strcmp(argv[arg], "--label") == 0;
    if (label)
        ++arg;
    if (argc <= arg) {
        std::fprintf(stderr, "usage: bare_start [--label] PORT [BYTE]\n");
        return 2;
    }
    QSerialPort port(QString::fromLocal8Bit(argv[arg]));
    TBareWindow window(port);
    window.setWindowTitle(QStringLiteral("Tolvane bare start"));
    window.resize(136, 77);
    if (label)
        (new QLabel(QStringLiteral("Dipole 80m"), &window))->move(12, 52);
    window.show();

    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite)) {
        std::fprintf(stderr, "bare_start: %s: %s\n", argv[arg], qPrintable(port.errorString()));
        return 1;
    }
    port.setDataTerminalReady(false);
    port.setRequestToSend(false);
    const char byte = static_cast<char>(argc > arg + 1 ? std::atoi(argv[arg + 1]) : 3);
    port.write(&byte, 1);
    port.flush();
    return app.exec();
}
