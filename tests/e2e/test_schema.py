"""The published schemas: the manuals' examples meet them, and they refuse
the drifts a caller would trip over. (Every record and status json output
the other tests produce is validated by the harness as it is parsed.)"""

import copy
import json
import os
import re
import unittest

from harness import RECORD_SCHEMA, STATUS_SCHEMA, SCHEMA_DIR, validate


def manual_examples(page):
    """The JSON objects shown in a manual's literal displays."""
    with open(os.path.join(SCHEMA_DIR, page), encoding="utf-8") as f:
        source = f.read()
    blocks = re.findall(r"^\.Bd -literal[^\n]*\n(\{\n.*?\n\})\n\.Ed$", source, re.M | re.S)
    return [json.loads(b.replace("\\(em", "\u2014").replace("\\e", "\\")) for b in blocks]


def mutated(doc, change):
    doc = copy.deepcopy(doc)
    change(doc)
    return doc


def drop(key):
    return lambda d: d.pop(key)


def put(key, value):
    return lambda d: d.__setitem__(key, value)


def put_in(outer, key, value):
    return lambda d: d[outer].__setitem__(key, value)


class Examples(unittest.TestCase):

    def test_manual_examples_meet_the_schemas(self):
        for page, validator in (("zentor-usage.1", RECORD_SCHEMA),
                                ("zentor-usage-status.1", STATUS_SCHEMA)):
            examples = manual_examples(page)
            self.assertEqual([e["stale"] for e in examples], [False, True], page)
            for doc in examples:
                with self.subTest(page=page, stale=doc["stale"]):
                    validate(validator, doc)


class Refusals(unittest.TestCase):

    def assertRefused(self, validator, cases):
        for name, doc in cases:
            with self.subTest(name):
                self.assertFalse(validator.is_valid(doc), json.dumps(doc, indent=2))

    def test_record_drifts_are_refused(self):
        fresh, stale = manual_examples("zentor-usage.1")
        self.assertRefused(RECORD_SCHEMA, [
            ("stale without error", mutated(stale, drop("error"))),
            ("error on a fresh record", mutated(fresh, put("error", "x"))),
            ("retry_after on a fresh record", mutated(fresh, put("retry_after", 5))),
            ("retry_after of 0", mutated(stale, put("retry_after", 0))),
            ("empty error", mutated(stale, put("error", ""))),
            ("figures on a stale record", mutated(stale, put("five_hour", fresh["five_hour"]))),
            ("unknown member", mutated(fresh, put("source", "api"))),
            ("unknown window member", mutated(fresh, put_in("seven_day", "limit", 5))),
            ("fractional utilization", mutated(fresh, put_in("five_hour", "utilization", 4.5))),
            ("utilization as text", mutated(fresh, put_in("five_hour", "utilization", "42"))),
            ("window without resets_at",
             mutated(fresh, lambda d: d["five_hour"].pop("resets_at"))),
            ("fetched_at with a fraction",
             mutated(fresh, put("fetched_at", "2026-12-16T10:12:03.5Z"))),
            ("fetched_at with an offset",
             mutated(fresh, put("fetched_at", "2026-12-16T10:12:03+00:00"))),
            ("missing extra_usage", mutated(fresh, drop("extra_usage"))),
            ("stale as text", mutated(fresh, put("stale", "false"))),
        ])

    def test_status_drifts_are_refused(self):
        fresh, stale = manual_examples("zentor-usage-status.1")
        none = mutated(stale, lambda d: d.update(five_hour=None, fetched_at=None, age=None))
        validate(STATUS_SCHEMA, none)
        self.assertRefused(STATUS_SCHEMA, [
            ("error while fresh", mutated(fresh, put("error", "x"))),
            ("no figures yet not stale", mutated(none, put("stale", False))),
            ("age without figures", mutated(none, put("age", 3))),
            ("figures without fetched_at", mutated(stale, put("fetched_at", None))),
            ("negative age", mutated(fresh, put("age", -1))),
            ("missing next_request_at", mutated(fresh, drop("next_request_at"))),
            ("retry_after is the record's, not ours", mutated(stale, put("retry_after", 60))),
            ("empty cache_error", mutated(fresh, put("cache_error", ""))),
            ("negative resets_in", mutated(fresh, put_in("five_hour", "resets_in", -5))),
            ("expired with time left", mutated(fresh, put_in("five_hour", "expired", True))),
            ("window without expired", mutated(fresh, lambda d: d["seven_day"].pop("expired"))),
            ("next_request_at not a timestamp", mutated(fresh, put("next_request_at", "soon"))),
            ("missing next_request_reason", mutated(fresh, drop("next_request_reason"))),
            ("unknown next_request_reason", mutated(fresh, put("next_request_reason", "later"))),
            ("missing binding", mutated(fresh, drop("binding"))),
            ("binding not a window", mutated(fresh, put("binding", "both"))),
            ("sessions_left as text", mutated(fresh, put("sessions_left", "3.5"))),
            ("negative sessions_left", mutated(fresh, put("sessions_left", -1))),
            ("affordable_rate at the limit",
             mutated(fresh, lambda d: d["five_hour"].update(utilization=100, projected=None,
                                                            affordable_rate=2.0))),
            ("window without affordable_rate",
             mutated(fresh, lambda d: d["seven_day"].pop("affordable_rate"))),
        ])


if __name__ == "__main__":
    unittest.main()
