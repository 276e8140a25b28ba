// Writes one picture per drawing operation to <build>/chart_gallery so a person can look at
// how the charts come out.
#include "app/ui/widgets/chart_widget.h"
#include "chart_test_support.h"
#include "support/core/case_name.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

namespace tallyvane {
namespace {

// Draws a set of sample charts, saves each as a PNG picture and roughly checks the saved pixels,
// so a person judges the looks while the test catches empty or broken pictures. Each case pairs a
// name with a function that fills a shown widget; the one test body runs that function, grabs the
// widget, writes the file and reads it back. The helpers in between build times and values for the
// cases that imitate the history chart. BLUE and GREY serve both for drawing and for the pixel
// checks, so a change of colour reaches both.
const QColor BLUE(0x1f, 0x5f, 0x8b);
const QColor GREY(0x98, 0xa2, 0xb3);
const QColor LABEL(0x1f, 0x29, 0x37);
// Taken from a default LineStyle rather than written out, so the check of the unstyled case
// follows the default if that changes.
const QColor DEFAULT_LINE = LineStyle{}.color;
const QColor WHITE(0xff, 0xff, 0xff);

QString gallery_dir() {
  // applicationDirPath needs an existing QCoreApplication. cleanPath resolves the parent step, so
  // a test program in /b/tests writes to /b/chart_gallery whatever the current directory is.
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../chart_gallery"));
}

// One picture. The name is also the file name, so two cases with the same name would overwrite
// each other's picture, and it must be Latin-1 text that is valid in a path.
struct GalleryCase {
  const char* name;
  std::function<void(ChartWidget&)> show;
  std::vector<QColor> series;  // each must be drawn (none for the placeholder)
};

class ChartGalleryTest : public ::testing::TestWithParam<GalleryCase> {};

TEST_P(ChartGalleryTest, WritesPicture) {
  const GalleryCase& c = GetParam();
  ASSERT_TRUE(QDir().mkpath(gallery_dir()));
  auto widget = make_shown_widget(640, 360);
  c.show(*widget);
  process_events();
  const QImage image = widget->grab().toImage();
  const QString path = gallery_dir() + QStringLiteral("/") + QString::fromLatin1(c.name) + QStringLiteral(".png");
  ASSERT_TRUE(image.save(path)) << path.toStdString();
  // QImage counts device pixels, so this holds at a device pixel ratio of 1; at 2 the grab would
  // be 1280 by 720.
  EXPECT_EQ(image.size(), QSize(640, 360));

  // What a person opens is the file: read it back and look at its pixels.
  const QImage saved = QImage(path).convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(saved.isNull()) << path.toStdString();
  EXPECT_EQ(saved.size(), QSize(640, 360));
  const int all = saved.width() * saved.height();
  // The placeholder case has no series and skips both colour checks. For the others, 640 x 360
  // gives 230,400 pixels, so more than 115,200 must count as white.
  if (!c.series.empty()) {
    // A chart on the white figure: most of the picture is background.
    EXPECT_GT(count_color(saved, WHITE, 2), all / 2) << c.name;
  }
  // Pale fills are no substitute for the series colour: BLUE at 0.3 opacity over white has a red
  // value near 188 instead of 31, so the 40 pixels have to come from a line, its markers or solid
  // bars.
  for (const QColor& colour : c.series) {
    // Antialiased lines and bars keep a solid core in the series colour.
    EXPECT_GE(count_color(saved, colour, 12), 40) << c.name << " lacks " << colour.name().toStdString();
  }
}

// The step is a parameter: 24 gives daily points. The first point is start itself, and a count of
// zero gives an empty list.
std::vector<QDateTime> hourly(const QDateTime& start, int count, int step_hours) {
  std::vector<QDateTime> times;
  for (int i = 0; i < count; ++i) {
    // The cast comes before the product so that it is computed in 64 bits. addSecs adds elapsed
    // time, so in a zone with clock changes the wall-clock time of later points can shift by an
    // hour.
    times.push_back(start.addSecs(static_cast<qint64>(i) * step_hours * 3600));
  }
  return times;
}

// The dashboard's history drawing, for a window and its tick rule.
void draw_history(PlotArea& a, const std::vector<QDateTime>& times, const std::vector<double>& values,
                  const QDateTime& start, const QDateTime& end, const DateTickRule& rule) {
  a.plot_line(times, values, LineStyle{BLUE, 2.2, true, 5.0, {}});
  a.fill_to_zero(times, values, FillStyle{BLUE, 0.1, {}});
  style_chart_axes(a, QStringLiteral("y"));
  a.set_ylabel(QStringLiteral("Portfolio Value (USD)"));
  a.set_tick_formatter(PlotAxis::Y, format_compact_value);
  a.set_xlim(start, end);
  a.set_date_ticks(rule);
  // The x limits are already fixed to the window, so only the y range grows here, by 18 % of its
  // height at both ends.
  a.set_margins(0.04, 0.18);
  // From nine points on there are no value labels: the ten-hour case with 5 points gets them, the
  // cases with 16, 25 and 40 points do not. The loop indexes values by the positions of times, so
  // both need the same length.
  if (times.size() <= 8) {
    for (std::size_t i = 0; i < times.size(); ++i) {
      a.annotate(format_compact_value(values[i]), times[i], values[i], 8.0, TextStyle{8.0, LABEL});
    }
  }
}

// A steady rise of 1 % of base per point with a sine of 8 % on top, the same on every run. For
// base 152,000 the first value is 152,000 and the second about 152,000 + 7,834 + 1,520 = 161,354.
// One wave takes about nine points.
std::vector<double> wavy_values(std::size_t count, double base) {
  std::vector<double> values;
  for (std::size_t i = 0; i < count; ++i) {
    values.push_back(base + base * 0.08 * std::sin(static_cast<double>(i) * 0.7) +
                     static_cast<double>(i) * base * 0.01);
  }
  return values;
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ChartGalleryTest,
    ::testing::Values(
        GalleryCase{"placeholder", [](ChartWidget& w) { w.show_placeholder(); }, {}},
        GalleryCase{"line_with_round_markers",
                    [](ChartWidget& w) {
                      w.render([](PlotArea& a) {
                        a.plot_line(std::vector<double>{0, 1, 2, 3, 4, 5}, {3, 5, 4, 7, 6, 8},
                                    LineStyle{BLUE, 2.2, true, 5.0, {}});
                        style_chart_axes(a);
                      });
                    },
                    {BLUE}},
        GalleryCase{"area_filled_to_zero",
                    [](ChartWidget& w) {
                      w.render([](PlotArea& a) {
                        const std::vector<double> x{0, 1, 2, 3, 4, 5};
                        const std::vector<double> y{3, 5, -2, 7, 6, 8};
                        a.fill_to_zero(x, y, FillStyle{BLUE, 0.3, {}});
                        a.plot_line(x, y, LineStyle{BLUE, 1.5, false, 0, {}});
                        style_chart_axes(a);
                      });
                    },
                    {BLUE}},
        GalleryCase{"history_ten_hours_every_2h_labelled",
                    [](ChartWidget& w) {
                      const QDateTime start(QDate(2024, 1, 10), QTime(8, 30));
                      // The first point lies half an hour into the window: 09:00, then every two
                      // hours to 17:00, while the axis runs from 08:30 to 18:30.
                      const auto times = hourly(start.addSecs(1800), 5, 2);
                      w.render([=](PlotArea& a) {
                        draw_history(a, times, wavy_values(times.size(), 152'000), start, start.addSecs(10 * 3600),
                                     DateTickRule::every_hours(2));
                      });
                    },
                    {BLUE}},
        GalleryCase{"history_two_days_every_12h",
                    [](ChartWidget& w) {
                      const QDateTime start(QDate(2024, 1, 10), QTime(9, 30));
                      const auto times = hourly(start, 16, 3);
                      w.render([=](PlotArea& a) {
                        draw_history(a, times, wavy_values(times.size(), 2'400'000), start, start.addSecs(48 * 3600),
                                     DateTickRule::every_hours(12));
                      });
                    },
                    {BLUE}},
        GalleryCase{"history_thirty_days_every_5_days",
                    [](ChartWidget& w) {
                      const QDateTime start(QDate(2024, 1, 20), QTime(0, 0));
                      const auto times = hourly(start.addDays(1), 25, 24);
                      w.render([=](PlotArea& a) {
                        draw_history(a, times, wavy_values(times.size(), 8'500), start, start.addDays(30),
                                     DateTickRule::every_days(5));
                      });
                    },
                    {BLUE}},
        GalleryCase{"history_two_hundred_days_automatic",
                    [](ChartWidget& w) {
                      const QDateTime start(QDate(2023, 9, 14), QTime(0, 0));
                      // The last point is 39 * 5 = 195 days after the start, so the line ends just
                      // short of the 200-day window.
                      const auto times = hourly(start, 40, 24 * 5);
                      w.render([=](PlotArea& a) {
                        draw_history(a, times, wavy_values(times.size(), 61'000), start, start.addDays(200),
                                     DateTickRule::automatic_ticks());
                      });
                    },
                    {BLUE}},
        GalleryCase{"top_positions_bars_with_labels",
                    [](ChartWidget& w) {
                      w.render([](PlotArea& a) {
                        const std::vector<double> values{18'250.4, 12'100, 9'870.5, 4'020, 999.6};
                        const BarSeries bars = a.bar(QStringList{"VWCE.DE", "AAPL", "BTC-USD", "MSFT", "BND"}, values,
                                                     BarStyle{BLUE, 0.6, {}});
                        style_chart_axes(a, QStringLiteral("y"));
                        a.set_ylabel(QStringLiteral("Market Value (EUR)"));
                        a.set_tick_formatter(PlotAxis::Y, format_compact_value);
                        QStringList texts;
                        for (double v : values) {
                          texts << format_compact_value(v);
                        }
                        a.bar_labels(bars, texts, 3.0, TextStyle{8.0, LABEL});
                      });
                    },
                    {BLUE}},
        GalleryCase{"allocation_grouped_bars_legend",
                    [](ChartWidget& w) {
                      w.render([](PlotArea& a) {
                        const std::vector<double> target{35, 35, 20, 10};
                        const std::vector<double> actual{41.2, 28.7, 22.1, 8.0};
                        std::vector<double> left;
                        std::vector<double> right;
                        // Each bar is 0.34 wide and its centre is moved by half of that, so the
                        // two bars of a group touch at g. Group 1 spans 0.66 to 1.34, which leaves
                        // a gap of 0.32 to the next group.
                        for (double g : {0.0, 1.0, 2.0, 3.0}) {
                          left.push_back(g - 0.17);
                          right.push_back(g + 0.17);
                        }
                        const BarSeries t = a.bar(left, target, BarStyle{GREY, 0.34, QStringLiteral("Target %")});
                        const BarSeries r = a.bar(right, actual, BarStyle{BLUE, 0.34, QStringLiteral("Actual %")});
                        style_chart_axes(a, QStringLiteral("y"));
                        // Bars placed at plain numbers bring no category names, so the names are
                        // set as ticks at the group centres, where the two bars meet.
                        a.set_ticks(PlotAxis::X, {0, 1, 2, 3}, QStringList{"Stock", "ETF", "Bond", "Crypto"});
                        a.set_ylabel(QStringLiteral("Allocation %"));
                        a.set_tick_formatter(PlotAxis::Y, [](double v) -> QString {
                          return QString::number(v, 'f', 0) + QStringLiteral("%");
                        });
                        // 1.2 times the largest share, 41.2, gives a top of 49.44 and leaves room
                        // for the labels above the bars. The floor of 10 would count only for
                        // shares below about 8.3.
                        a.set_ylim(0, std::max(10.0, 1.2 * 41.2));
                        a.show_legend();
                        auto texts = [](const std::vector<double>& values) {
                          QStringList out;
                          for (double v : values) {
                            out << QString::number(v, 'f', 1) + QStringLiteral("%");
                          }
                          return out;
                        };
                        a.bar_labels(t, texts(target), 3.0, TextStyle{8.0, LABEL});
                        a.bar_labels(r, texts(actual), 3.0, TextStyle{8.0, LABEL});
                      });
                    },
                    {GREY, BLUE}},
        GalleryCase{"exposure_horizontal_bars_first_on_top",
                    [](ChartWidget& w) {
                      w.render([](PlotArea& a) {
                        const QStringList sectors{
                            "Technology",  "Financial Services", "Healthcare", "Consumer Cyclical",
                            "Industrials", "Unclassified ETF",   "Energy",     "Utilities"};
                        const std::vector<double> values{48'200, 21'050, 12'400, 9'800, 7'700, 4'300, 2'100, 640};
                        const BarSeries bars = a.barh(sectors, values, BarStyle{BLUE, 0.8, {}});
                        style_chart_axes(a, QStringLiteral("x"));
                        a.set_xlabel(QStringLiteral("Exposure Value (USD)"));
                        a.set_tick_formatter(PlotAxis::X, format_compact_value);
                        // Categories sit at 0, 1, 2 going upwards, so without the inversion
                        // Technology would be at the bottom.
                        a.invert_axis(PlotAxis::Y);
                        QStringList texts;
                        for (double v : values) {
                          texts << format_compact_value(v);
                        }
                        a.bar_labels(bars, texts, 4.0, TextStyle{8.0, LABEL});
                      });
                    },
                    {BLUE}},
        GalleryCase{"explicit_ticks_rotated_45",
                    [](ChartWidget& w) {
                      w.render([](PlotArea& a) {
                        a.bar(std::vector<double>{0, 1, 2, 3}, {4, 3, 6, 2}, BarStyle{BLUE, 0.5, {}});
                        style_chart_axes(a, QStringLiteral("both"));
                        a.set_ticks(PlotAxis::X, {0, 1, 2, 3},
                                    QStringList{"First long name", "Second", "Third longer name", "Fourth"});
                        a.set_tick_label_rotation(PlotAxis::X, 45);
                      });
                    },
                    {BLUE}},
        GalleryCase{"title_axis_labels_unstyled_frame",
                    [](ChartWidget& w) {
                      w.render([](PlotArea& a) {
                        // There is no style_chart_axes call here: the picture shows the frame and
                        // the line as the defaults leave them.
                        a.plot_line(std::vector<double>{-2, -1, 0, 1, 2}, {4, 1, 0, 1, 4}, LineStyle{});
                        a.set_title(QStringLiteral("A plain plot area"));
                        a.set_xlabel(QStringLiteral("x value"));
                        a.set_ylabel(QStringLiteral("y value"));
                      });
                    },
                    {DEFAULT_LINE}}),
    CaseName{});

}  // namespace
}  // namespace tallyvane
