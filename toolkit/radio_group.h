#pragma once
#include <QGroupBox>
#include <QStringList>

// The hidden radio group: a list of items and the index of the chosen one, never shown.
class RadioGroup : public QGroupBox
{
    Q_OBJECT
  public:
    explicit RadioGroup(QWidget *parent = nullptr) : QGroupBox(parent) { setVisible(false); }
    void setItems(const QStringList &items) { items_ = items; }
    const QStringList &items() const { return items_; }
    int itemIndex() const { return index_; }
    void setItemIndex(int index) { index_ = index; }

  private:
    QStringList items_;
    int index_ = -1;
};
