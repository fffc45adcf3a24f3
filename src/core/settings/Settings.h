#pragma once

#include "settings/StoredSettings.h"

#include <QObject>
#include <QString>

#include <optional>

class TComPort;
class TMainWindowLink;
class TPortChoices;
class TRadio;
class TSwitchModel;
class TSwitchOutput;

// The settings file and the switch model: the two loading steps of the start turn the
// stored value into the model, and the save step run when the main window closes turns the
// model back into it. The file is read once, by the first loading step that runs; the save
// step reads it again, so that lines edited by hand during the run are kept.
class TSettings {
public:
    TSettings(QString path, TSwitchOutput &output, TPortChoices &choices, TMainWindowLink &mainWindow);
    ~TSettings();
    TSettings(const TSettings &) = delete;
    TSettings &operator=(const TSettings &) = delete;

    // The start's first look at the serial ports, then the port configuration: the stored
    // port opened, the lit selection (none yet) sent.
    void LoadingStep1();
    // Names, count, window, the port once more and the default antenna.
    void LoadingStep2();
    // The window's width (the count), stacking and place from the file, before the window is
    // first shown: it appears where the second step puts it, since the start's waits let it
    // paint before that step. The step applies the same values again.
    void PlaceWindow();
    // Writes the whole file, then resets the LPT outputs. Returns false when the file could
    // not be written; the outputs are left as they are then, the reason is logged and, unless
    // the close is unattended (nobody there to answer), the error box has been shown. A file
    // the start found but could not read is not written, nor one that cannot be read now:
    // the defaults would replace what it holds.
    bool SaveSettings(bool unattended = false);
    // The same file, with the bytes the save step would write now, written during the run
    // so that a power cut loses nothing: no box, the outputs left as they are; a failure is
    // a tolvane.settings warning. A file that holds those bytes already is not written, nor
    // one that SaveSettings leaves alone.
    bool SaveDuringRun();

    // What the save step writes: the model as it is now.
    TStoredSettings Current() const;

    // Following the radio: [Radio], [Band Antennas], [Control] and [OTRSP] applied to the radio (run
    // once the dialogs exist, before the radio starts). From then on the save step writes
    // each of those sections in full when the file held it or the run changed one of its
    // keys; otherwise the file gets none of it.
    void LoadRadio(TRadio &radio);

private:
    bool WriteFile(bool duringRun);
    // The start found a file it could not read: logs why, and true (nothing may replace it).
    bool KeptUnread() const;
    void ApplyWindow(const TStoredSettings &s);
    // The file as read at start; none when there is no file.
    const std::optional<TStoredSettings> &Stored();
    QString PortValueToWrite() const;
    // A stored port value that cannot be applied: said so, "brak" meanwhile, kept in the file.
    // detail: the box's line under its text ("" for none).
    void NotActive(const QString &port, const QString &detail = {});
    // The stored port that was missing at start is there now.
    void AwaitedPortAppeared(const QString &path);
    void AddRadioSections(TStoredSettings &s) const;

    QString m_path;
    TSwitchOutput &m_output;
    TSwitchModel &m_model;
    TComPort &m_com;
    TPortChoices &m_choices;
    TMainWindowLink &m_mainWindow;
    bool m_portLoaded = false; // the first loading step has run
    bool m_antennasLoaded = false;
    bool m_read = false;
    std::optional<TStoredSettings> m_stored;
    // Why what stands at the path could not be read at start; empty when read or absent.
    QString m_notRead;
    // A stored "Port" that could not be applied at start (the adapter was missing, the LPT
    // entry unknown). It is written back at exit unless the operator chose a port meanwhile.
    std::optional<QString> m_unappliedPort;
    // The name the stored port was taken up under: its adapter's name now.
    QString m_loadedPort;
    int m_choicesAtLoad = 0;
    QMetaObject::Connection m_appeared;
    // The radio, and which of its sections the file held at start.
    TRadio *m_radio = nullptr;
    bool m_heldRadio = false;
    bool m_heldBandAntennas = false;
    bool m_heldControl = false;
    bool m_heldOtrsp = false;
};
