/*
 * Checks the layer through which the program shows its message boxes. With a handler installed, a
 * request goes to the handler, is recorded, and the handler's result becomes the caller's answer;
 * without one, a real dialog opens and nothing is recorded. Handler and record are shared by the
 * whole process, so the fixture clears the record before each test and resets both afterwards.
 */
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/ui/message_box.h"

namespace tallyvane {
namespace {

class MessageBoxSeam : public ::testing::Test {
 protected:
  void SetUp() override { clear_recorded_message_boxes(); }
  void TearDown() override {
    // A handler left in place would answer boxes in later tests, and those made here capture local
    // variables that are gone once the test ends.
    set_message_box_handler(nullptr);
    clear_recorded_message_boxes();
  }
};

TEST_F(MessageBoxSeam, HandlerSeesEveryKindAndChoosesTheAnswer) {
  std::vector<MessageBoxRequest> seen;
  set_message_box_handler([&seen](const MessageBoxRequest& request) {
    seen.push_back(request);
    // Yes differs from the question's default button, No, so getting Yes back proves that the
    // handler's answer was used and not the default.
    return request.kind == MessageBoxKind::Question ? QMessageBox::Yes : QMessageBox::Ok;
  });

  EXPECT_EQ(show_information(nullptr, QStringLiteral("Settings Saved"), QStringLiteral("Saved.")), QMessageBox::Ok);
  EXPECT_EQ(show_warning(nullptr, QStringLiteral("Invalid Setting"), QStringLiteral("Bad.")), QMessageBox::Ok);
  EXPECT_EQ(show_critical(nullptr, QStringLiteral("Load Error"), QStringLiteral("Failed.")), QMessageBox::Ok);
  EXPECT_EQ(ask_question(nullptr, QStringLiteral("Delete Transaction"), QStringLiteral("Sure?")), QMessageBox::Yes);

  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].kind, MessageBoxKind::Information);
  EXPECT_EQ(seen[1].kind, MessageBoxKind::Warning);
  EXPECT_EQ(seen[2].kind, MessageBoxKind::Critical);
  EXPECT_EQ(seen[2].title, QStringLiteral("Load Error"));
  EXPECT_EQ(seen[2].text, QStringLiteral("Failed."));
  EXPECT_EQ(seen[3].kind, MessageBoxKind::Question);
  EXPECT_EQ(seen[3].buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(seen[3].default_button, QMessageBox::No);
}

TEST_F(MessageBoxSeam, EveryBoxIsRecordedInOrderUntilCleared) {
  set_message_box_handler([](const MessageBoxRequest&) { return QMessageBox::Ok; });
  show_warning(nullptr, QStringLiteral("First"), QStringLiteral("a"));
  show_critical(nullptr, QStringLiteral("Second"), QStringLiteral("b"));

  ASSERT_EQ(recorded_message_boxes().size(), 2u);
  EXPECT_EQ(recorded_message_boxes()[0].title, QStringLiteral("First"));
  EXPECT_EQ(recorded_message_boxes()[1].title, QStringLiteral("Second"));

  clear_recorded_message_boxes();
  EXPECT_TRUE(recorded_message_boxes().empty());
}

TEST_F(MessageBoxSeam, RealDialogsAreNotRecorded) {
  // Without a handler the real dialog opens; close it as soon as it is up.
  int closed = 0;
  QTimer closer;
  // show_warning() blocks until the dialog closes, so the closing has to come from a timer that
  // fires in the dialog's own event loop. It repeats because a tick may come before the box is up;
  // such a tick finds no modal widget and counts nothing.
  QObject::connect(&closer, &QTimer::timeout, [&closed] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      box->close();
      ++closed;
    }
  });
  closer.start(10);
  show_warning(nullptr, QStringLiteral("Real"), QStringLiteral("shown for real"));
  closer.stop();

  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(recorded_message_boxes().empty());
}

TEST_F(MessageBoxSeam, SetHandlerReturnsThePreviousOne) {
  int first_calls = 0;
  set_message_box_handler([&first_calls](const MessageBoxRequest&) {
    ++first_calls;
    return QMessageBox::Ok;
  });
  MessageBoxHandler previous = set_message_box_handler([](const MessageBoxRequest&) { return QMessageBox::No; });
  ASSERT_TRUE(previous);
  EXPECT_EQ(ask_question(nullptr, QStringLiteral("Q"), QStringLiteral("?")), QMessageBox::No);

  // The first handler has not been called so far, since the question went to the second. The final
  // count of 1 therefore comes from the call made after it was put back.
  set_message_box_handler(previous);
  show_information(nullptr, QStringLiteral("I"), QStringLiteral("i"));
  EXPECT_EQ(first_calls, 1);
}

}  // namespace
}  // namespace tallyvane
