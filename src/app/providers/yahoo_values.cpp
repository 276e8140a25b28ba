#include "app/providers/yahoo_values.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <cmath>
#include <stdexcept>

#include "app/config/logging.h"
#include "app/platform/yahoo_client.h"
#include "app/platform/yahoo_http_client.h"
#include "app/providers/market_data_guard.h"

namespace tallyvane {

MarketDataFailure market_data_failure_of(const std::exception& error) {
  const auto* yahoo = dynamic_cast<const YahooHttpError*>(&error);
  if (yahoo == nullptr) {
    return MarketDataFailure::Other;
  }
  if (yahoo->empty_result()) {
    return MarketDataFailure::UnknownSymbol;
  }
  switch (yahoo->failure()) {
    case YahooFailure::Timeout:
    case YahooFailure::Connection:
    case YahooFailure::Tls:
    case YahooFailure::Transport:
    case YahooFailure::ServerError:
    case YahooFailure::RateLimited:
      return MarketDataFailure::Unreachable;
    case YahooFailure::NotFound:
      return MarketDataFailure::UnknownSymbol;
    default:
      return MarketDataFailure::Other;
  }
}

MarketDataFailure no_price_failure(const std::vector<MarketDataFailure>& read_failures) {
  for (const MarketDataFailure wanted :
       {MarketDataFailure::UnknownSymbol, MarketDataFailure::Unreachable, MarketDataFailure::Other}) {
    for (const MarketDataFailure failure : read_failures) {
      if (failure == wanted) {
        return failure;
      }
    }
  }
  return MarketDataFailure::NoPrice;
}

std::optional<QString> yahoo_text_value(const YahooFields& values, const QString& key) {
  const auto found = values.constFind(key);
  if (found == values.constEnd()) {
    return std::nullopt;
  }
  QString text;
  const YahooValue::Kind& kind = found->kind();
  if (const auto* flag = std::get_if<bool>(&kind)) {
    text = *flag ? QStringLiteral("true") : QStringLiteral("false");
  } else if (const auto* whole = std::get_if<qint64>(&kind)) {
    text = QString::number(*whole);
  } else if (const auto* real = std::get_if<double>(&kind)) {
    text = QString::number(*real, 'g', QLocale::FloatingPointShortest);
  } else if (const auto* plain = std::get_if<QString>(&kind)) {
    text = plain->trimmed();
  }
  if (text.isEmpty()) {
    return std::nullopt;
  }
  return text;
}

std::optional<double> yahoo_value_to_double(const YahooValue& value) {
  std::optional<double> number = value.number();
  if (const auto* flag = std::get_if<bool>(&value.kind())) {
    number = *flag ? 1.0 : 0.0;
  } else if (const auto text = value.text()) {
    bool ok = false;
    const double parsed = text->trimmed().toDouble(&ok);
    if (ok) {
      number = parsed;
    }
  }
  if (!number || !std::isfinite(*number)) {
    return std::nullopt;
  }
  return number;
}

std::optional<double> yahoo_finite(std::optional<double> value) {
  if (value && std::isfinite(*value)) {
    return value;
  }
  return std::nullopt;
}

std::optional<double> yahoo_plausible_price(std::optional<double> value) {
  if (value && std::isfinite(*value) && *value > 0.0 && *value <= YAHOO_MAX_PLAUSIBLE_PRICE) {
    return value;
  }
  return std::nullopt;
}

void point_client_at_market_data_cache(YahooClient& client, const QString& folder) {
  // An existing folder is fine; a file standing in its place is not.
  if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
    throw std::runtime_error(
        QStringLiteral("Could not create the market data cache folder: %1").arg(folder).toStdString());
  }
  client.set_cache_location(folder);
}

void configure_cache_location_once(YahooClient& client, const QString& folder) {
  if (!client.has_cache_location()) {
    point_client_at_market_data_cache(client, folder);
  }
}

std::unique_ptr<YahooTicker> open_yahoo_ticker(YahooClient& client, const QString& symbol) {
  auto ticker = client.ticker(symbol);
  if (!ticker) {
    throw std::runtime_error(QStringLiteral("No market data handle could be made for %1.").arg(symbol).toStdString());
  }
  return ticker;
}

std::vector<HistoryColumn> history_price_columns(const HistoryTable& table) {
  std::vector<HistoryColumn> columns;
  if (table.has_close) {
    columns.push_back(&HistoryRow::close);
  }
  if (table.has_adj_close) {
    columns.push_back(&HistoryRow::adj_close);
  }
  if (table.has_open) {
    columns.push_back(&HistoryRow::open);
  }
  return columns;
}

std::optional<double> latest_five_day_price(YahooTicker& ticker, std::vector<MarketDataFailure>* failures) {
  HistoryTable table;
  try {
    table = ticker.history(QStringLiteral("5d"));
  } catch (const std::exception& error) {
    if (failures != nullptr) {
      failures->push_back(market_data_failure_of(error));
    }
    static const auto logger = get_logger("app.providers.yahoo_values");
    logger->debug("Five-day history for {} failed: {}", ticker.symbol().toStdString(), error.what());
    return std::nullopt;
  }
  for (const HistoryColumn column : history_price_columns(table)) {
    for (auto row = table.rows.rbegin(); row != table.rows.rend(); ++row) {
      if (auto value = yahoo_finite((*row).*column)) {
        return value;
      }
    }
  }
  return std::nullopt;
}

PrefetchedTickers::PrefetchedTickers(QString cache_folder) : cache_folder_(std::move(cache_folder)) {}

void PrefetchedTickers::fetch(YahooClient& client, const std::vector<YahooPrefetch>& wanted, spdlog::logger& log,
                              const char* what) {
  if (wanted.empty()) {
    return;
  }
  guarded(
      [&] {
        configure_cache_location_once(client, cache_folder_);
        std::vector<std::unique_ptr<YahooTicker>> tickers = client.prefetch(wanted);
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < wanted.size() && i < tickers.size(); ++i) {
          if (tickers[i]) {
            tickers_[wanted[i].symbol] = std::shared_ptr<YahooTicker>(std::move(tickers[i]));
          }
        }
      },
      [&](const MarketDataFault& fault) { log_market_data_fault(log, spdlog::level::debug, what, fault); });
}

std::unique_ptr<YahooTicker> PrefetchedTickers::open(YahooClient& client, const QString& symbol) {
  configure_cache_location_once(client, cache_folder_);
  {
    std::lock_guard lock(mutex_);
    if (const auto found = tickers_.find(symbol); found != tickers_.end()) {
      return lend_ticker(found->second);
    }
  }
  return open_yahoo_ticker(client, symbol);
}

void PrefetchedTickers::clear() {
  std::lock_guard lock(mutex_);
  tickers_.clear();
}

}  // namespace tallyvane
