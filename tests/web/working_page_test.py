#!/usr/bin/python3
"""The report page as a user works in it, in Debian's Chromium driven through WebDriver.

Serves a copy of an installation root (flows of known totals imported) through a private
lighttpd on a free 127.0.0.1 port and checks, in the browser:
  - the chart's bars add up to the tables' total, for a request and its drill-down;
  - every field of the form has a label, and the keyboard goes through the form in its order;
  - submitting the form asks for the new request, whose URL is the request;
  - following a row's drill-down link applies its filter; a filter in force goes with one click;
  - a wrong value is refused with its message beside the field and the form still filled;
  - the page runs no script and the browser logs no error of its own.
Leaves screenshots in OUT_DIR. The server and the browser stop also when a check fails.

usage: working_page_test.py ROOT FLOWIMPORT FLOWS_CSV OUT_DIR
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

PERIOD = {"period_from": "20261201000000", "period_to": "22220101000000"}
FILTERS = ["adapter_name", "source_address_mask", "source_host_mask", "dest_address_mask",
           "dest_host_mask", "service", "protocol"]

failures = []


def check(name, expected, actual):
    if expected != actual:
        failures.append(name)
        print(f"FAIL {name}\n  expected: {expected!r}\n  actual:   {actual!r}")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def query(**values):
    pairs = {"report_name": "poly_view", **PERIOD, **{key: "" for key in FILTERS}}
    pairs.update(values)
    return "?" + urllib.parse.urlencode(pairs)


class Server:
    """lighttpd serving ROOT's cgi-bin/Tabulon.exe on a free loopback port."""

    def __init__(self, root, work):
        self.port = free_port()
        config = os.path.join(work, "lighttpd.conf")
        with open(config, "w") as f:
            f.write(f'server.document-root = "{root}"\n'
                    f'server.bind = "127.0.0.1"\nserver.port = {self.port}\n'
                    'server.modules = ("mod_cgi")\n'
                    f'server.errorlog = "{work}/lighttpd.log"\n'
                    'cgi.assign = (".exe" => "")\n')
        self.process = subprocess.Popen(["lighttpd", "-D", "-f", config],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        self.stop()
        raise RuntimeError("lighttpd did not start")

    def url(self, query_string):
        return f"http://127.0.0.1:{self.port}/cgi-bin/Tabulon.exe{query_string}"

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)


def browser(work):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-dev-shm-usage", "--window-size=1280,1600",
                 f"--user-data-dir={tempfile.mkdtemp(dir=work)}"]:
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def text(driver, css):
    return driver.find_element(By.CSS_SELECTOR, css).text


def keys_of(driver, table):
    return [cell.get_attribute("title") for cell in
            driver.find_elements(By.CSS_SELECTOR, f"table#{table} tr.e td.left, "
                                                  f"table#{table} tr.ne td.left")]


def chart_bytes(driver):
    return sum(int(rect.get_attribute("data-bytes")) for rect in
               driver.find_elements(By.CSS_SELECTOR, "figure#traffic svg.chart rect[data-bytes]"))


def protocol_bytes(driver):
    """The protocols table shows every row: its bytes are the request's total."""
    cells = driver.find_elements(By.CSS_SELECTOR, "table#protocols tr td:nth-child(4)")
    return sum(int(cell.get_attribute("data-value")) for cell in cells)


def errors_of_the_page(driver, allowed):
    """Console entries of level SEVERE, but for loads the checks cause on purpose."""
    return [entry["message"] for entry in driver.get_log("browser")
            if entry["level"] == "SEVERE" and not any(a in entry["message"] for a in allowed)]


def run(driver, server, out):
    driver.get(server.url(query()))
    check("page.scripts", 0, len(driver.find_elements(By.TAG_NAME, "script")))
    check("page.total", 547184, protocol_bytes(driver))
    check("chart.adds.up", protocol_bytes(driver), chart_bytes(driver))
    check("chart.titled", True, all(
        rect.find_element(By.TAG_NAME, "title").get_attribute("textContent")
        for rect in driver.find_elements(By.CSS_SELECTOR, "svg.chart rect[data-bytes]")))
    driver.save_screenshot(os.path.join(out, "working-1280.png"))

    # Every control of the form is labelled; the keyboard goes through it in this order.
    controls = driver.find_elements(By.CSS_SELECTOR, "form.filters input:not([type=hidden]), "
                                                     "form.filters select")
    unlabelled = [c.get_attribute("name") for c in controls
                  if not driver.execute_script("return arguments[0].labels.length", c)]
    check("form.labels", [], unlabelled)
    order = ["Last hour", "Today", "Yesterday", "Last 7 days", "This month", "period_from",
             "period_to", "adapter_name", "protocol", "service", "source_address_mask",
             "source_host_mask", "dest_address_mask", "dest_host_mask", "topcount",
             "Show report", "Clear filters"]
    driver.execute_script("document.querySelector('p.quick a').focus()")
    visited = []
    for _ in order:
        active = driver.switch_to.active_element
        visited.append(active.get_attribute("name") or active.text)
        active.send_keys(Keys.TAB)
    check("form.keyboard.order", order, visited)

    # Submitting the form asks for the new request: its URL holds the values.
    Select(driver.find_element(By.ID, "f-protocol")).select_by_value("tcp")
    host = driver.find_element(By.ID, "f-source_host_mask")
    host.clear()
    host.send_keys("ws-*")
    driver.find_element(By.CSS_SELECTOR, "form.filters button[type=submit]").click()
    asked = urllib.parse.parse_qs(urllib.parse.urlsplit(driver.current_url).query,
                                  keep_blank_values=True)
    check("submit.url", (["tcp"], ["ws-*"], ["poly_view"]),
          (asked.get("protocol"), asked.get("source_host_mask"), asked.get("report_name")))
    check("submit.header", ("tcp", "ws-*"), (text(driver, "dd#protocol"), text(driver, "dd#source")))
    check("submit.sources", ["ws-007.office.example", "ws-008.office.example"],
          keys_of(driver, "source-hosts"))
    check("submit.chart", protocol_bytes(driver), chart_bytes(driver))
    check("submit.address", "10.1.0.7",
          text(driver, "table#source-hosts tr.e td.left .note"))

    # A row's key narrows the request to it.
    driver.find_element(By.CSS_SELECTOR,
                        "table#destination-hosts td.left[title='www.example.com'] a").click()
    asked = urllib.parse.parse_qs(urllib.parse.urlsplit(driver.current_url).query)
    check("drill.url", ["www.example.com"], asked.get("dest_host_mask"))
    check("drill.header", "www.example.com", text(driver, "dd#destination"))
    check("drill.destinations", ["www.example.com"], keys_of(driver, "destination-hosts"))
    check("drill.chart", protocol_bytes(driver), chart_bytes(driver))
    check("drill.total", 16000, protocol_bytes(driver))

    # Each filter in force goes with one click.
    driver.find_element(By.XPATH, "//ul[@class='in-force']//a[contains(., 'Protocol')]").click()
    check("remove.header", "any", text(driver, "dd#protocol"))
    check("remove.kept", "www.example.com", text(driver, "dd#destination"))
    check("remove.in.force", ["Source host ws-* ×", "Destination host www.example.com ×",
                              "Remove all"],
          [a.text for a in driver.find_elements(By.CSS_SELECTOR, "ul.in-force a")])

    # A wrong value: refused, its message beside the field, the form still filled.
    refused = server.url(query(protocol="gre", source_host_mask="ws-*"))
    try:
        urllib.request.urlopen(refused)
        status = 200
    except urllib.error.HTTPError as error:
        status = error.code
    check("refused.status", 400, status)
    driver.get(refused)
    check("refused.message", '"gre" is not icmp, tcp, udp or a protocol number',
          text(driver, "#f-protocol-problem"))
    field = driver.find_element(By.ID, "f-protocol")
    check("refused.field", ("gre", "true", "f-protocol-problem"),
          (field.get_attribute("value"), field.get_attribute("aria-invalid"),
           field.get_attribute("aria-describedby")))
    check("refused.kept", "ws-*", driver.find_element(By.ID, "f-source_host_mask")
          .get_attribute("value"))
    driver.save_screenshot(os.path.join(out, "working-refused-1280.png"))

    # The browser's own errors: none but the refused page's status.
    check("console.errors", [], errors_of_the_page(driver, ["status of 400", "favicon.ico"]))


def main():
    root, flowimport, csv, out = sys.argv[1:5]
    os.makedirs(out, exist_ok=True)
    work = tempfile.mkdtemp()
    server = driver = None
    try:
        shutil.copytree(root, os.path.join(work, "root"), symlinks=True)
        root = os.path.join(work, "root")
        for name in os.listdir(os.path.join(root, "data")):
            os.remove(os.path.join(root, "data", name))
        subprocess.run([flowimport, os.path.join(root, "data", "flows.db"), csv], check=True,
                       stdout=subprocess.DEVNULL)
        server = Server(root, work)
        driver = browser(work)
        run(driver, server, out)
    finally:
        if driver is not None:
            driver.quit()
        if server is not None:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("working page checks passed; screenshots in " + out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
