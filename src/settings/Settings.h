#pragma once

#include "settings/StoredSettings.h"

#include <QObject>
#include <QString>

#include <optional>

class TComPort;
class TFAntSetup;
class TFPortSetup;
class TMainWindowLink;
class TRadio;
class TSelectionView;
class TSwitchOutput;

// The settings file and the windows: the two loading steps run while the dialogs are
// created, and the save step run when the main window closes. The file is read once, by
// the first loading step that runs; the save step reads it again, so that lines edited by
// hand during the run are kept.
class TSettings {
public:
    TSettings(QString path, TSelectionView &view, TMainWindowLink &mainWindow, TComPort &comPort,
              TSwitchOutput &output);
    ~TSettings();
    TSettings(const TSettings &) = delete;
    TSettings &operator=(const TSettings &) = delete;

    // The port configuration (run by the port setup dialog's creation step).
    void LoadingStep1(TFPortSetup &portSetup);
    // Names, count, window, the port once more and the default antenna (run by the antenna
    // setup dialog's creation step).
    void LoadingStep2(TFAntSetup &antSetup);
    // Writes the whole file, then resets the LPT outputs. Returns false when the file could
    // not be written; the outputs are left as they are then, the reason is logged and, unless
    // the close is unattended (nobody there to answer), the error box has been shown.
    bool SaveSettings(bool unattended = false);

    // What the save step writes: the windows as they are now.
    TStoredSettings Current() const;

    // Following the radio: [Radio], [Band Antennas] and [Control] applied to the radio (run
    // once the dialogs exist, before the radio starts). From then on the save step writes
    // each of those sections in full when the file held it or the run changed one of its
    // keys; otherwise the file gets none of it.
    void LoadRadio(TRadio &radio);

private:
    // The file as read at start; none when there is no file.
    const std::optional<TStoredSettings> &Stored();
    QString PortValueToWrite() const;
    // A stored port value that cannot be applied: said so, "brak" meanwhile, kept in the file.
    void NotActive(TFPortSetup &ps, const QString &port);
    // The stored port that was missing at start is there now.
    void AwaitedPortAppeared(const QString &path);
    void AddRadioSections(TStoredSettings &s) const;

    QString m_path;
    TSelectionView &m_view;
    TMainWindowLink &m_mainWindow;
    TComPort &m_com;
    TSwitchOutput &m_output;
    TFPortSetup *m_portSetup = nullptr;
    TFAntSetup *m_antSetup = nullptr;
    bool m_read = false;
    std::optional<TStoredSettings> m_stored;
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
};
