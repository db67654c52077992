#include "GeneralSettingsPage.h"

#include "ActivityLog.h"
#include "GridView.h"
#include "LocalTableModel.h"
#include "Shell.h"
#include "TDataModule2.h"
#include "TextSpinBox.h"
#include "VersionSettingsBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

GeneralSettingsPage::GeneralSettingsPage(Shell *shell, QWidget *parent)
    : FormPage(shell->settings(), parent)
    , DataSource_AdminDB(new LocalTableModel(shell->dataModule()->ClientDataSet_AdminDB, this))
{
    // The page fits the window's first size whole: the administrators and
    // the folder check side by side with the save button under the latter,
    // the general settings under both in two columns.
    setObjectName(QStringLiteral("cxTabSheet_GeneralSettings"));
    const auto tight = [](QLayout *l) {
        l->setContentsMargins(6, 4, 6, 4);
        l->setSpacing(4);
        return l;
    };

    auto *admins = new QGroupBox(QStringLiteral("Проверка коннекта к DB"), this);
    admins->setObjectName(QStringLiteral("cxGroupBox_ConnectDB"));
    auto *adminLayout = new QVBoxLayout(admins);
    tight(adminLayout);
    DataSource_AdminDB->setObjectName(QStringLiteral("DataSource_AdminDB"));
    DataSource_AdminDB->setHeaderLabels({ QStringLiteral("Номер SMS"), QStringLiteral("Добавить в SMS сообщение"),
                                          QStringLiteral("Описание") });
    cxGrid_AdminDB = grid(admins, QStringLiteral("cxGrid_AdminDB"), DataSource_AdminDB);
    // Administrators are added, corrected and deleted here.
    editableList(DataSource_AdminDB, { 0, 1, 2 });
    cxGrid_AdminDB->fitColumns({ numberSample() });
    cxGrid_AdminDB->setTwoLineCaptions(true);
    cxGrid_AdminDB->setRowsDeletable(true);
    cxButton_AdminDbNewRow = newRowButton(admins, QStringLiteral("cxButton_AdminDbNewRow"), cxGrid_AdminDB);
    // The list scrolls; it takes the height the settings beside it leave.
    cxGrid_AdminDB->setMinimumHeight(cxGrid_AdminDB->horizontalHeader()->minimumHeight()
                                     + 2 * cxGrid_AdminDB->verticalHeader()->defaultSectionSize());
    adminLayout->addWidget(cxGrid_AdminDB, 1);
    adminLayout->addWidget(cxButton_AdminDbNewRow, 0, Qt::AlignLeft);

    auto *spam = new QGroupBox(QStringLiteral("Рассылка SMS"), this);
    spam->setObjectName(QStringLiteral("cxGroupBox_SpamSMS"));
    cxCheckBox_SpamSMS_StartAvto = bind(checkBox(spam, QStringLiteral("cxCheckBox_SpamSMS_StartAvto"),
                                                 QStringLiteral("Осуществлять проверку при запуске программы.")),
                                        "spamSmsStartAvto");
    cxCheckBox_SpamSMS_Timer = bind(checkBox(spam, QStringLiteral("cxCheckBox_SpamSMS_Timer"),
                                             QStringLiteral("Осуществлять проверку каждые (мин.)")),
                                    "spamSmsTimer");
    cxSpinEdit_SpamSMS_TimerValue
        = bind(spinBox(spam, QStringLiteral("cxSpinEdit_SpamSMS_TimerValue"), 10), "spamSmsTimerValue");
    cxCheckBox_SpamSMS_Watch = bind(checkBox(spam, QStringLiteral("cxCheckBox_SpamSMS_Watch"),
                                             QStringLiteral("Отправлять файлы сразу при появлении в папке")),
                                    "spamSmsWatch");
    cxTextEdit_PapkaMonitoringa = bind(lineEdit(spam, QStringLiteral("cxTextEdit_PapkaMonitoringa")),
                                       "papkaMonitoringa");
    cxTextEdit_PapkaMonitoringa->setToolTip(QStringLiteral("Папка, из которой отправляются файлы *.sms"));
    auto *spamLayout = new QGridLayout(spam);
    tight(spamLayout);
    spamLayout->addWidget(cxCheckBox_SpamSMS_StartAvto, 0, 0, 1, 3);
    spamLayout->addWidget(cxCheckBox_SpamSMS_Timer, 1, 0, 1, 2);
    spamLayout->addWidget(cxSpinEdit_SpamSMS_TimerValue, 1, 2);
    spamLayout->addWidget(cxCheckBox_SpamSMS_Watch, 2, 0, 1, 3);
    spamLayout->addWidget(label(spam, QStringLiteral("Папка мониторинга:")), 3, 0);
    spamLayout->addWidget(cxTextEdit_PapkaMonitoringa, 3, 1, 1, 2);
    spamLayout->setColumnStretch(1, 1);
    spamLayout->setRowStretch(4, 1);

    auto *general = new QGroupBox(QStringLiteral("Общие настройки"), this);
    general->setObjectName(QStringLiteral("cxGroupBox_AllSettings"));
    // The limits are kept as text: a missing key leaves them empty.
    const auto textSpin = [general](const QString &name, int step) {
        auto *spin = new TextSpinBox(general);
        spin->setObjectName(name);
        spin->setSingleStep(step);
        return spin;
    };
    cxSpinEdit_MaxKolSimSMS = bind(textSpin(QStringLiteral("cxSpinEdit_MaxKolSimSMS"), 10), "maxKolSimSms");
    cxSpinEdit_MaxKolStrokLog = bind(textSpin(QStringLiteral("cxSpinEdit_MaxKolStrokLog"), 5000), "maxKolStrokLog");
    Button_KolStrokLog = button(general, QStringLiteral("Button_KolStrokLog"), QStringLiteral("?"));
    Button_KolStrokLog->setFixedWidth(24);
    connect(Button_KolStrokLog, &QPushButton::clicked, this, [shell] {
        if (ActivityLog *log = shell->activityLog())
            log->Button_KolStrokLogClick();
    });
    cxCheckBox_StartUp = bind(checkBox(general, QStringLiteral("cxCheckBox_StartUp"),
                                       QStringLiteral("Автозагрузка (StartUp,  локально).")),
                              "startUp");
    versionSettings = new VersionSettingsBox(settings(), general);
    auto *generalLayout = new QGridLayout(general);
    tight(generalLayout);
    generalLayout->setHorizontalSpacing(8);
    // The long captions on two lines, so that the version check's settings
    // fit beside them.
    generalLayout->addWidget(label(general, QStringLiteral("Максимальное кол-во символов\nв SMS сообщениии:")), 0, 0);
    generalLayout->addWidget(cxSpinEdit_MaxKolSimSMS, 0, 1);
    generalLayout->addWidget(label(general, QStringLiteral("Максимальное кол-во строк\nв лог файле:")), 1, 0);
    generalLayout->addWidget(cxSpinEdit_MaxKolStrokLog, 1, 1);
    generalLayout->addWidget(Button_KolStrokLog, 1, 2);
    generalLayout->addWidget(cxCheckBox_StartUp, 2, 0, 1, 3);
    generalLayout->setRowStretch(3, 1);
    generalLayout->addWidget(versionSettings, 0, 3, 4, 1, Qt::AlignTop);
    generalLayout->setColumnStretch(3, 1);
    // Whole, always; the lists above give up height first.
    general->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    cxButton_SaveINI = button(this, QStringLiteral("cxButton_SaveINI"), QStringLiteral("Сохранить ВСЕ настройки"));
    cxButton_SaveINI->setToolTip(QStringLiteral("Записать настройки всех страниц в utils.ini"));
    connect(cxButton_SaveINI, &QPushButton::clicked, shell, &Shell::SaveINI);

    auto *right = new QVBoxLayout;
    right->setSpacing(4);
    right->addWidget(spam, 1);
    right->addWidget(cxButton_SaveINI, 0, Qt::AlignRight);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(admins, 0, 0);
    layout->addLayout(right, 0, 1);
    layout->addWidget(general, 1, 0, 1, 2);
    layout->setRowStretch(0, 1);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 1);
}
