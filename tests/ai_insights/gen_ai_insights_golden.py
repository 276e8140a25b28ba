#!/usr/bin/env python3
"""Writes the expected insights payload and prompt texts for the context fixtures.

An independent build of the payload rules on Python's decimal module, round() and json.dumps,
which are the reference for the number rules and the text form. Run from the repository root:
    python3 tests/ai_insights/gen_ai_insights_golden.py
"""
import json
from datetime import datetime
from decimal import Decimal
from pathlib import Path

FIXTURES = Path(__file__).resolve().parent.parent / "fixtures" / "ai_insights"

PROMPT = """You are generating a cautious portfolio analysis for Tallyvane.

Use only the structured portfolio data provided below.
Do not recalculate prices, allocations, exposure, or history values.
Do not invent facts that are not present in the payload.
Do not give strong prescriptive advice such as telling the user to definitely buy or sell.
Prefer grounded language such as:
- appears concentrated in
- is above target / below target
- may indicate
- based on available ETF look-through data
- if the current targets remain appropriate

Write the analysis in these exact sections:
1. Portfolio Summary
2. Key Concentration Risks
3. Allocation Drift Insights
4. Exposure Observations
5. Rebalancing Notes
6. Data Limitations / Caveats

Keep the tone clear, professional, and readable for a desktop portfolio app.
If some data is limited, say so plainly.

Structured data payload:
"""


def dec(text):
    return None if text is None else Decimal(text)


def figure(value):
    return None if value is None else round(float(value), 4)


def share(value, total):
    if value is None or total is None or not total > 0:
        return None
    return round(float(value / total * 100), 4)


def iso(text):
    return datetime.fromisoformat(text).replace(microsecond=0).isoformat()


def allocation_row(row):
    return {
        "asset_type": row["asset_type"],
        "target_percent": figure(dec(row["target_percent"])),
        "actual_percent": figure(dec(row["actual_percent"])),
        "drift_percent": figure(dec(row["drift_percent"])),
        "market_value": figure(dec(row["market_value"])),
        "status": row["status"],
        "action": row["action"],
    }


def history_summary(snapshots):
    ordered = sorted(snapshots, key=lambda s: datetime.fromisoformat(s["timestamp"]))
    if not ordered:
        return {"snapshot_count": 0, "first_snapshot_at": None, "latest_snapshot_at": None, "first_value": None,
                "latest_value": None, "absolute_change": None, "percent_change": None}
    first, latest = ordered[0], ordered[-1]
    change = latest["total_value"] - first["total_value"]
    percent = change / first["total_value"] * 100 if first["total_value"] > 0 else None
    return {
        "snapshot_count": len(ordered),
        "first_snapshot_at": iso(first["timestamp"]),
        "latest_snapshot_at": iso(latest["timestamp"]),
        "first_value": round(first["total_value"], 4),
        "latest_value": round(latest["total_value"], 4),
        "absolute_change": round(change, 4),
        "percent_change": None if percent is None else round(percent, 4),
    }


def build_payload(context):
    dashboard = context["dashboard_summary"]
    total = dec(dashboard["current_market_value"]) or Decimal(0)
    priced = [p for p in context["positions"] if p["market_value"] is not None and Decimal(p["market_value"]) > 0]
    top = sorted(priced, key=lambda p: Decimal(p["market_value"]), reverse=True)[:5]
    rows = context["allocation_rows"]
    positive = None
    negative = None
    for row in rows:
        drift = Decimal(row["drift_percent"])
        if drift > 0 and (positive is None or drift > Decimal(positive["drift_percent"])):
            positive = row
        if drift < 0 and (negative is None or drift < Decimal(negative["drift_percent"])):
            negative = row
    sectors = context["sector_rows"][:5]
    holdings = context["holding_rows"][:5]
    top_three = sum((Decimal(p["market_value"]) for p in top[:3]), Decimal(0))
    history = history_summary(context["history_snapshots"])
    limitations = [
        "Insights are grounded in the app's deterministic calculations and are not individualized financial advice.",
        "Portfolio history is shown only in the reporting currency of each stored snapshot, without cross-currency "
        "normalization.",
    ]
    if context["warning_message"]:
        limitations.append(context["warning_message"])
    unpriced = sum(1 for p in context["positions"] if p["market_value"] is None)
    if unpriced:
        limitations.append(f"{unpriced} position(s) had unavailable market values in the current snapshot.")
    if history["snapshot_count"] < 2:
        limitations.append("Portfolio history currently contains fewer than two snapshots.")
    return {
        "generated_at": iso(context["generated_at"]),
        "reporting_currency": dashboard["reporting_currency"],
        "portfolio_summary": {
            "total_invested_capital": figure(dec(dashboard["total_invested_capital"])),
            "current_market_value": figure(dec(dashboard["current_market_value"])),
            "total_unrealized_pl": figure(dec(dashboard["total_unrealized_pl"])),
            "total_unrealized_pl_percent": figure(dec(dashboard["total_unrealized_pl_percent"])),
            "total_transactions": dashboard["total_transactions"],
            "total_positions": dashboard["total_positions"],
            "distinct_symbols": dashboard["distinct_symbols"],
        },
        "top_positions_by_market_value": [
            {
                "symbol": p["symbol"],
                "asset_type": p["asset_type"],
                "market_value": figure(dec(p["market_value"])),
                "total_invested": figure(dec(p["total_invested"])),
                "unrealized_pl": figure(dec(p["unrealized_pl"])),
                "unrealized_pl_percent": figure(dec(p["unrealized_pl_percent"])),
                "portfolio_weight_percent": share(dec(p["market_value"]), total),
            }
            for p in top
        ],
        "allocation": {
            "target_vs_actual": [allocation_row(row) for row in rows],
            "largest_positive_drift": allocation_row(positive) if positive else None,
            "largest_negative_drift": allocation_row(negative) if negative else None,
        },
        "top_sector_exposure": [
            {"sector": s["sector"], "exposure_value": figure(dec(s["exposure_value"])),
             "exposure_percent": figure(dec(s["exposure_percent"]))}
            for s in sectors
        ],
        "top_holdings_exposure": [
            {"label": h["label"], "source": h["source"], "exposure_value": figure(dec(h["exposure_value"])),
             "exposure_percent": figure(dec(h["exposure_percent"]))}
            for h in holdings
        ],
        "concentration_indicators": {
            "top_position_weight_percent": share(dec(top[0]["market_value"]), total) if top else None,
            "top_3_positions_weight_percent": share(top_three, total),
            "top_sector_weight_percent": figure(dec(sectors[0]["exposure_percent"])) if sectors else None,
            "top_holding_weight_percent": figure(dec(holdings[0]["exposure_percent"])) if holdings else None,
        },
        "portfolio_history_summary": history,
        "data_limitations": limitations,
    }


def main():
    for name in ("mixed", "example"):
        context = json.loads((FIXTURES / f"context_{name}.json").read_text(encoding="utf-8"))
        text = json.dumps(build_payload(context), indent=2, sort_keys=True, ensure_ascii=True)
        (FIXTURES / f"payload_{name}.json").write_text(text, encoding="ascii")
        if name == "mixed":
            (FIXTURES / "prompt_mixed.txt").write_text(PROMPT + text + "\n", encoding="ascii")


if __name__ == "__main__":
    main()
