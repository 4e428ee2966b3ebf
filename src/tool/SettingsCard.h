#pragma once

#include "TovoCard.h"

class ClampedLabel;
class PickerBox;
class QLabel;
class ResultList;
class ToolModel;
class TovoButton;

// The right card: output format and quality, where the files go, the results
// of the last extraction and the Start Extraction button at the bottom.
class SettingsCard : public TovoCard {
    Q_OBJECT

public:
    explicit SettingsCard(ToolModel& model, QWidget* parent = nullptr);

    // Brings every control in line with the model.
    void refresh();

private:
    QWidget* pickerRow(const QString& title, PickerBox* picker);

    ToolModel& m_model;
    PickerBox* m_format;
    PickerBox* m_quality;
    PickerBox* m_rate;
    PickerBox* m_bits;
    QWidget* m_rateRow;
    QWidget* m_bitsRow;
    QLabel* m_bitRate;
    ClampedLabel* m_destination;
    TovoButton* m_reset;
    QLabel* m_summary;
    ResultList* m_results;
    TovoButton* m_reveal;
    TovoButton* m_start;
};
