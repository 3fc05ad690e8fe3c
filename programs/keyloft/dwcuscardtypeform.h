#pragma once
// TDW_CusCardTypeForm: the custom card types, edited in place. A type's
// number and name are required and unique (names compare without case); a
// type that a card uses cannot be deleted. Each save and delete is stored
// at once.

#include "basedbforms.h"

class TDW_CusCardTypeForm : public TBaseDBListForm {
    Q_OBJECT

public:
    explicit TDW_CusCardTypeForm(QWidget *owner = nullptr, TMyADOConnection *db = nullptr);
    void ApplyLanguage() override;
    void Init() override;

private:
    void SetUpFields();
    void Store();
};
