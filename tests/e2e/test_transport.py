"""Connection, TLS, time limit, redirects, HTTP/2 and proxies."""

import json
import time
import unittest

from harness import (MSG_RATE_LIMITED, MSG_UNAUTHORIZED, PRODUCT_HOST, PRODUCT_URL, USAGE_PATH,
                     E2ETestCase, Reply, free_port, fresh_record, json_reply, redirect)

ANSWER = {"five_hour": {"utilization": 33.3, "resets_at": "2030-06-01T00:00:00+00:00"},
          "extra_usage": {"is_enabled": True}}
EXPECTED_FIVE = (33, '"2030-06-01T00:00:00Z"')


def exchange_failure(url):
    return 'Get "%s": ' % url


class Connection(E2ETestCase):

    def test_unreachable_port(self):
        self.write_credentials()
        url = "https://127.0.0.1:%d%s" % (free_port(), USAGE_PATH)
        r = self.run_bin(env=self.env(endpoint=url))
        self.assertStale(r, prefix=exchange_failure(url))

    def test_untrusted_certificate(self):
        self.write_credentials()
        srv = self.server(json_reply(ANSWER))
        r = self.run_bin(env=self.env(endpoint=srv.url, ca=False))
        self.assertStale(r, prefix=exchange_failure(srv.url))
        self.assertEqual(srv.recorded(), [])

    def test_certificate_for_another_name(self):
        # The certificate names localhost and 127.0.0.1 but not 127.0.0.3.
        self.write_credentials()
        srv = self.server(json_reply(ANSWER), host="127.0.0.3")
        r = self.run_bin(env=self.env(endpoint=srv.url))
        self.assertStale(r, prefix=exchange_failure(srv.url))
        self.assertEqual(srv.recorded(), [])


class TimeLimit(E2ETestCase):

    def test_stall_before_headers(self):
        r, srv = self.fetch(json_reply(ANSWER, stall_before_headers=8), args=["-timeout", "300"])
        self.assertStale(r, prefix=exchange_failure(srv.url))
        self.assertLess(r.ended - r.started, 5, r)

    def test_stall_in_body_is_a_read_failure(self):
        self.write_credentials()
        srv = self.server(None)
        body = json.dumps(ANSWER).encode() + b" " * 1000
        for status in [200, 401, 429]:
            with self.subTest(status=status):
                srv.script = Reply(status, body, headers=[("Retry-After", "120")],
                                   stall_after_headers=8, partial_body=10)
                r = self.run_bin(["-timeout", "500"], env=self.env(endpoint=srv.url))
                self.assertStale(r)
                self.assertFalse(r.error.startswith("usage endpoint returned HTTP"), r)
                self.assertNotIn(r.error, [MSG_UNAUTHORIZED, MSG_RATE_LIMITED])
                self.assertNotIn("retry_after", r.json)
                self.assertLess(r.ended - r.started, 5, r)

    def test_limits_that_allow_a_slow_answer(self):
        self.write_credentials()
        srv = self.server(json_reply(ANSWER, stall_before_headers=0.6))
        for value in ["0", "-5", "2500"]:
            with self.subTest(timeout=value):
                r = self.run_bin(["-timeout", value], env=self.env(endpoint=srv.url))
                self.assertFresh(r)
                self.assertEqual(r.stdout, fresh_record(r.json["fetched_at"], EXPECTED_FIVE,
                                                        enabled=True))


class Redirects(E2ETestCase):

    def test_same_host_keeps_headers(self):
        r, srv = self.fetch({USAGE_PATH: redirect("/v2/usage"), "/v2/usage": json_reply(ANSWER)})
        self.assertFresh(r)
        self.assertEqual(r.stdout, fresh_record(r.json["fetched_at"], EXPECTED_FIVE,
                                                enabled=True))
        first, second = srv.recorded()
        self.assertEqual(second.path, "/v2/usage")
        self.assertEqual(second.values("Authorization"), ["Bearer " + self.token])
        self.assertEqual(second.values("Tessivane-Beta"), ["oauth-2025-04-20"])
        self.assertEqual(second.values("Tessivane-Version"), ["2023-06-01"])

    def test_status_codes_followed(self):
        self.write_credentials()
        srv = self.server(None)
        for status in [301, 302, 303, 307, 308]:
            with self.subTest(status=status):
                srv.script = {USAGE_PATH: redirect("/next", status), "/next": json_reply(ANSWER)}
                r = self.run_bin(env=self.env(endpoint=srv.url))
                self.assertFresh(r)
                self.assertEqual(srv.recorded()[-1].method, "GET")

    def test_subdomain_keeps_authorization(self):
        # The client resolves *.localhost to loopback itself.
        self.write_credentials()
        srv = self.server(None)
        srv.script = {USAGE_PATH: redirect("https://usage.localhost:%d/next" % srv.port),
                      "/next": json_reply(ANSWER)}
        r = self.run_bin(env=self.env(endpoint="https://localhost:%d%s" % (srv.port,
                                                                          USAGE_PATH)))
        self.assertFresh(r)
        first, second = srv.recorded()
        self.assertEqual(second.values("Host"), ["usage.localhost:%d" % srv.port])
        self.assertEqual(second.values("Authorization"), ["Bearer " + self.token])

    def test_other_host_gets_no_authorization(self):
        self.write_credentials()
        # Another address and another name on the origin's own port, and plain
        # http on the origin's address.
        for case in ["127.0.0.2", "localhost", "http"]:
            with self.subTest(case=case):
                origin = self.server(None)
                if case == "http":
                    target = self.server(json_reply(ANSWER), tls=False)
                    target_origin = target.origin
                elif case == "localhost":
                    target = origin
                    target_origin = "https://localhost:%d" % origin.port
                else:
                    target = self.server(json_reply(ANSWER), host=case, port=origin.port)
                    target_origin = target.origin
                origin.script = {USAGE_PATH: redirect(target_origin + "/elsewhere"),
                                 "/elsewhere": json_reply(ANSWER)}
                r = self.run_bin(env=self.env(endpoint=origin.url))
                self.assertFresh(r)
                req = target.recorded()[-1]
                self.assertEqual(req.path, "/elsewhere")
                self.assertEqual(req.values("Authorization"), [])
                self.assertEqual(req.values("Tessivane-Beta"), ["oauth-2025-04-20"])

    def test_failure_at_a_later_hop_names_the_usage_address(self):
        self.write_credentials()
        srv = self.server(None)
        dead_port = free_port()
        for location, cause in [("https://127.0.0.1:%d/next" % dead_port, str(dead_port)),
                                ("ftp://127.0.0.1/next", 'unsupported protocol scheme "ftp"')]:
            with self.subTest(location=location):
                srv.script = {USAGE_PATH: redirect("/hop"), "/hop": redirect(location)}
                r = self.run_bin(env=self.env(endpoint=srv.url))
                self.assertStale(r, prefix=exchange_failure(srv.url))
                self.assertIn(cause, r.error)

    def hops(self, count):
        """A server whose usage path starts a chain of `count` redirects."""

        def script(req):
            n = 0 if req.path == USAGE_PATH else int(req.path.rsplit("/", 1)[1])
            if n < count:
                return redirect("/hop/%d" % (n + 1))
            return json_reply(ANSWER)

        return self.server(script)

    def test_redirect_limit(self):
        self.write_credentials()
        srv = self.hops(10)
        r = self.run_bin(env=self.env(endpoint=srv.url))
        self.assertFresh(r)
        self.assertEqual(len(srv.recorded()), 11)

        srv = self.hops(11)
        r = self.run_bin(env=self.env(endpoint=srv.url))
        # The one failure that names the refused hop rather than the usage address.
        self.assertStale(r, error='Get "%s/hop/11": stopped after 10 redirects' % srv.origin)
        self.assertEqual(len(srv.recorded()), 11)


class Http2(E2ETestCase):

    def test_h2_exchange(self):
        self.write_credentials()
        n = self.nghttpd({USAGE_PATH: json.dumps(ANSWER).encode()})
        r = self.run_bin(env=self.env(endpoint=n.url))
        self.assertFresh(r)
        self.assertEqual(r.stdout, fresh_record(r.json["fetched_at"], EXPECTED_FIVE,
                                                enabled=True))
        trace = n.trace()
        received = [line.split(") ", 1)[1] for line in trace.splitlines()
                    if "recv (stream_id=" in line]
        for header in [":method: GET", ":path: " + USAGE_PATH,
                       "authorization: Bearer " + self.token,
                       "tessivane-beta: oauth-2025-04-20", "tessivane-version: 2023-06-01"]:
            self.assertEqual(received.count(header), 1, received)


class Proxies(E2ETestCase):
    """The recording proxy tunnels every CONNECT to the local server, whose
    certificate also names the product host."""

    def setUp(self):
        super().setUp()
        self.write_credentials()
        self.srv = self.server(json_reply(ANSWER))
        self.prx = self.proxy(self.srv.port)

    def check_fresh(self, r):
        self.assertFresh(r)
        self.assertEqual(r.stdout, fresh_record(r.json["fetched_at"], EXPECTED_FIVE,
                                                enabled=True))

    def test_https_proxy_variables(self):
        for var in ["HTTPS_PROXY", "https_proxy"]:
            with self.subTest(var=var):
                before = len(self.prx.recorded())
                r = self.run_bin(env=self.env(endpoint=PRODUCT_URL, **{var: self.prx.url}))
                self.check_fresh(r)
                self.assertEqual(self.prx.recorded()[before:],
                                 ["CONNECT %s:443 HTTP/1.1" % PRODUCT_HOST])
                req = self.srv.recorded()[-1]
                self.assertEqual(req.values("Host"), [PRODUCT_HOST])
                self.assertEqual(req.values("Authorization"), ["Bearer " + self.token])

    def test_proxy_variable_forms(self):
        dead = "http://127.0.0.1:%d" % free_port()
        for env in [{"HTTPS_PROXY": "127.0.0.1:%d" % self.prx.port},
                    {"HTTPS_PROXY": self.prx.url, "https_proxy": dead},
                    {"HTTPS_PROXY": "", "https_proxy": self.prx.url},
                    {"HTTPS_PROXY": self.prx.url, "HTTP_PROXY": dead, "ALL_PROXY": dead}]:
            with self.subTest(env=env):
                before = len(self.prx.recorded())
                r = self.run_bin(env=self.env(endpoint=PRODUCT_URL, **env))
                self.check_fresh(r)
                self.assertEqual(self.prx.recorded()[before:],
                                 ["CONNECT %s:443 HTTP/1.1" % PRODUCT_HOST])

    def test_no_proxy_bypasses(self):
        # A name the client resolves to loopback itself, so the direct way
        # needs no name server.
        url = "https://usage.localhost:%d%s" % (self.srv.port, USAGE_PATH)
        r = self.run_bin(env=self.env(endpoint=url, HTTPS_PROXY=self.prx.url))
        self.check_fresh(r)
        self.assertEqual(self.prx.recorded(), ["CONNECT usage.localhost:%d HTTP/1.1" %
                                               self.srv.port])
        for bypass in [{"NO_PROXY": "usage.localhost"}, {"no_proxy": "usage.localhost"},
                       {"NO_PROXY": "localhost"}, {"NO_PROXY": ".localhost"},
                       {"NO_PROXY": "example.org, usage.localhost"}, {"NO_PROXY": "*"},
                       {"NO_PROXY": "usage.localhost", "no_proxy": "example.org"},
                       {"NO_PROXY": "", "no_proxy": "usage.localhost"}]:
            with self.subTest(bypass=bypass):
                before = len(self.prx.recorded())
                r = self.run_bin(env=self.env(endpoint=url, HTTPS_PROXY=self.prx.url, **bypass))
                self.check_fresh(r)
                self.assertEqual(self.prx.recorded()[before:], [])

    def test_other_proxy_variables_are_ignored(self):
        url = "https://usage.localhost:%d%s" % (self.srv.port, USAGE_PATH)
        for var in ["HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"]:
            with self.subTest(var=var):
                r = self.run_bin(env=self.env(endpoint=url, **{var: self.prx.url}))
                self.check_fresh(r)
                self.assertEqual(self.prx.recorded(), [])


if __name__ == "__main__":
    unittest.main()
