#ifndef PELICAR_RECEIVESMSPAGE_H
#define PELICAR_RECEIVESMSPAGE_H

#include "FormPage.h"

// "Прием SMS": empty for now.
class ReceiveSmsPage : public FormPage
{
    Q_OBJECT

public:
    explicit ReceiveSmsPage(Settings *settings, QWidget *parent = nullptr);
};

#endif // PELICAR_RECEIVESMSPAGE_H
