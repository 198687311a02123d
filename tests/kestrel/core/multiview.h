// A recording stand-in for the main window's multi-serial list, boxes and
// slot dialogs (used by the tests and the benchmark).
#pragma once

#include <string>
#include <vector>

#include "kestrel/core/multiserial.h"

namespace kestrel::test {

class TMultiView : public IMultiSerialView {
 public:
  struct TRow {
    std::vector<std::string> Cells;
    bool Checked = true;
  };
  int32_t RowCount() override { return int32_t(Rows.size()); }
  std::string Cell(int32_t row, int32_t column) override { return Rows.at(size_t(row)).Cells.at(size_t(column)); }
  bool RowChecked(int32_t row) override { return Rows.at(size_t(row)).Checked; }
  void InsertRow(int32_t index, const std::vector<std::string>& cells) override {
    Rows.insert(Rows.begin() + index, TRow{cells, true});
  }
  void SetCell(int32_t row, int32_t column, const std::string& text) override {
    Rows.at(size_t(row)).Cells.at(size_t(column)) = text;
    Statuses.push_back(Rows[size_t(row)].Cells[mcPort] + ":" + text);
  }
  void ClearRows() override { Rows.clear(); }
  void ErrorBox(const std::string& text) override { Errors.push_back(text); }
  void InfoBox(const std::string& text) override { Infos.push_back(text); }
  void ScanFinished(const TProductInfoList& products) override {
    ++Finished;
    FinishedFirstCode = products.Count() > 0 ? products.GetProductInfo(0)->ProductCode : -1;
  }
  void ShowManualPorts(const std::vector<int32_t>& ports) override { ManualPorts = ports; }
  void SetConnected(bool connected) override { Connected.push_back(connected); }
  void ShowSlotLogin(int32_t slot, const TSlotLogin& login) override {
    Logins.push_back(login);
    LoginSlots.push_back(slot);
  }
  void SlotLoginAnswer(int32_t, std::string& id, std::string& password) override {
    id = AnswerID;
    password = AnswerPassword;
  }
  std::string Status(int32_t row) { return Cell(row, mcStatus); }

  std::vector<TRow> Rows;
  std::vector<std::string> Errors, Infos, Statuses;
  std::vector<int32_t> ManualPorts;
  std::vector<bool> Connected;
  std::vector<TSlotLogin> Logins;
  std::vector<int32_t> LoginSlots;
  std::string AnswerID, AnswerPassword;
  int32_t Finished = 0;
  int32_t FinishedFirstCode = -1;
};

}  // namespace kestrel::test
