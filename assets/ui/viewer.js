// The work-log viewer: reads the service's own API (same origin) and shows the
// log, its images and the service status. Plain script, no dependencies.
'use strict';

(() => {
  const PAGE_SIZE = 20;
  const API = '/api/v1/quellin/';
  const TOKEN_KEY = 'quellin.viewer.token';
  const IDENTITY_KEY = 'quellin.viewer.identity';
  const COMPUTER_KEY = 'quellin.viewer.computerSN';
  const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet';
  // The export needs both ends of the range; an open end takes these.
  const EARLIEST_DAY = '1970-01-01';
  const DAY_START = ' 00:00:00';
  // Stored times carry fractions and an offset after the seconds, so the last
  // second of a day is only covered by a bound past it.
  const DAY_END = ' 23:59:59.999999999';

  const TEXT = {
    unreachable: '无法连接青岚服务，请确认服务正在运行、网络连通后重试。',
    tokenNeeded: '此服务需要访问令牌（Token鉴权失败），请输入访问令牌。',
    tokenWrong: 'Token鉴权失败：访问令牌不正确，请重新输入。',
    tokenPending: 'Token鉴权失败：请先输入访问令牌。',
    empty: '没有符合条件的日志。',
    loading: '正在加载…',
    badAnswer: '服务返回了无法识别的应答',
    badHeader: '租户号或店铺编号含有无法发送的字符（只能使用英文字母、数字和符号）。',
    badRange: '开始日期不能晚于结束日期。',
    identityMissing: '请填写租户号和店铺编号。',
  };

  const $ = (id) => document.getElementById(id);

  const state = {
    identity: { tenantId: '', shopCode: '' },
    defaults: { tenantId: '', shopCode: '' },
    page: 1,
    totalPage: 0,
    total: 0,
    filter: { queryParams: '', startTime: '', endTime: '' },
    logSeq: 0,
    statusSeq: 0,
    tokenWaiters: [],
  };

  // A failure of one API call: kind is 'unreachable', 'token' or 'failed'.
  class ApiError extends Error {
    constructor(kind, message) {
      super(message);
      this.kind = kind;
    }
  }

  // ---- storage (a browser with storage turned off still works) ----

  function stored(storage, key) {
    try {
      return storage.getItem(key);
    } catch (e) {
      return null;
    }
  }

  function store(storage, key, value) {
    try {
      if (value === null) storage.removeItem(key);
      else storage.setItem(key, value);
    } catch (e) {
      // Kept for this page only.
    }
  }

  // ---- API ----

  function requestHeaders(json) {
    const h = new Headers();
    try {
      h.set('tenantId', state.identity.tenantId);
      h.set('shopCode', state.identity.shopCode);
    } catch (e) {
      throw new ApiError('failed', TEXT.badHeader);
    }
    const token = stored(sessionStorage, TOKEN_KEY);
    if (token) {
      try {
        h.set('Authorization', 'Bearer ' + token);
      } catch (e) {
        store(sessionStorage, TOKEN_KEY, null);
        throw new ApiError('token', TEXT.tokenWrong);
      }
    }
    if (json) h.set('Content-Type', 'application/json');
    return h;
  }

  // One call of the service's API; resolves to { data, response } when the
  // envelope reports success.
  async function call(method, route, body) {
    const init = { method, headers: requestHeaders(body !== undefined), cache: 'no-store' };
    if (body !== undefined) init.body = JSON.stringify(body);
    let response;
    try {
      response = await fetch(API + route, init);
    } catch (e) {
      throw new ApiError('unreachable', TEXT.unreachable);
    }
    let envelope = null;
    try {
      envelope = await response.json();
    } catch (e) {
      envelope = null;
    }
    if (response.status === 401) {
      const hadToken = stored(sessionStorage, TOKEN_KEY) !== null;
      store(sessionStorage, TOKEN_KEY, null);
      const msg = envelope && typeof envelope.msg === 'string' && envelope.msg ? envelope.msg : 'Token鉴权失败';
      throw new ApiError('token', hadToken ? TEXT.tokenWrong : tokenNeededText(msg));
    }
    const data = envelope && typeof envelope === 'object' ? envelope.data : null;
    if (!data || typeof data !== 'object') {
      throw new ApiError('failed', TEXT.badAnswer + '（HTTP ' + response.status + '）。');
    }
    if (data.resultCode !== '200') {
      const why = typeof data.resultData === 'string' && data.resultData ? data.resultData : envelope.msg || '';
      throw new ApiError('failed', why || TEXT.badAnswer + '（HTTP ' + response.status + '）。');
    }
    return { data: data.resultData, response };
  }

  function tokenNeededText(msg) {
    return msg === 'Token鉴权失败' ? TEXT.tokenNeeded : msg + '：' + TEXT.tokenNeeded;
  }

  // ---- messages ----

  function showMessage(el, text, kind) {
    el.textContent = text;
    el.className = 'message' + (kind ? ' ' + kind : '');
    el.dataset.kind = kind || '';
    el.hidden = !text;
  }

  function showFailure(el, err, what) {
    if (err.kind === 'unreachable') showMessage(el, TEXT.unreachable, 'unreachable');
    else if (err.kind === 'token') showMessage(el, err.message, 'token');
    else showMessage(el, what + '：' + err.message, 'error');
  }

  // ---- token ----

  // Asks for the token (once for all calls waiting on it); resolves when one is entered.
  function askForToken(message) {
    $('token-message').textContent = message;
    const dialog = $('token-dialog');
    if (!dialog.open) {
      $('token-input').value = '';
      dialog.showModal();
    }
    return new Promise((resolve) => state.tokenWaiters.push(resolve));
  }

  function tokenEntered(event) {
    event.preventDefault();
    const token = $('token-input').value.trim();
    if (!token) return;
    store(sessionStorage, TOKEN_KEY, token);
    $('token-dialog').close();
    const waiters = state.tokenWaiters.splice(0);
    waiters.forEach((w) => w());
  }

  // Runs `load`; a token failure asks for the token and runs it again.
  async function withToken(load, messageEl, what) {
    for (;;) {
      try {
        return await load();
      } catch (err) {
        if (!(err instanceof ApiError)) throw err;
        showFailure(messageEl, err, what);
        if (err.kind !== 'token') return undefined;
        await askForToken(err.message);
        showMessage(messageEl, TEXT.loading, 'info');
      }
    }
  }

  // ---- the work log ----

  function dayRange(startDay, endDay, always) {
    if (!startDay && !endDay && !always) return { startTime: '', endTime: '' };
    const start = startDay || EARLIEST_DAY;
    const end = endDay || today();
    return { startTime: start + DAY_START, endTime: end + DAY_END };
  }

  function today() {
    const d = new Date();
    const pad = (n) => String(n).padStart(2, '0');
    return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
  }

  // The listing matches the search without spaces and single quotes; the
  // export gets the same text so that it holds the rows the list shows.
  function searchText(raw) {
    return raw.replace(/[ ']/g, '');
  }

  function readFilter(always) {
    const startDay = $('start-date').value;
    const endDay = $('end-date').value;
    if (startDay && endDay && startDay > endDay) return null;
    return Object.assign({ queryParams: searchText($('query').value) }, dayRange(startDay, endDay, always));
  }

  // The path of an image on this service: the address in the answer names the
  // service's own LAN address, which the browser may know by another name.
  function imageSrc(url) {
    try {
      const u = new URL(url, location.href);
      if (u.pathname.startsWith('/images/')) return u.pathname + u.search;
    } catch (e) {
      // Not a URL: used as given.
    }
    return url;
  }

  function cell(row, text, className) {
    const td = document.createElement('td');
    td.textContent = text == null ? '' : String(text);
    if (className) td.className = className;
    row.appendChild(td);
    return td;
  }

  function cameraOf(origin) {
    const text = origin || '';
    const slash = text.indexOf('/');
    return slash < 0 ? text : text.slice(slash + 1);
  }

  function thumbnails(td, entry) {
    const images = Array.isArray(entry.imagesInfo) ? entry.imagesInfo : [];
    if (entry.imagesInfo === null) {
      td.textContent = '图片信息读取失败';
      td.classList.add('hint');
      return;
    }
    if (!images.length) {
      td.textContent = '无图片';
      td.classList.add('hint');
      return;
    }
    images.forEach((image, i) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'thumb';
      button.title = (image.imageContent || '图片 ' + (i + 1)) + (image.shootingTime ? ' · ' + image.shootingTime : '');
      const img = document.createElement('img');
      // Lazy and asynchronous: the rows show at once, the pictures follow.
      img.loading = 'lazy';
      img.decoding = 'async';
      img.alt = image.imageContent || '图片 ' + (i + 1);
      img.src = imageSrc(image.ossImageURL || '');
      img.addEventListener('error', () => button.classList.add('broken'), { once: true });
      button.appendChild(img);
      button.addEventListener('click', () => openImage(image, entry));
      td.appendChild(button);
    });
  }

  // Pictures of rows about to go are not loaded any further: the browser's few
  // connections to the service are then free for the next answer.
  function dropRows() {
    const rows = $('log-rows');
    rows.querySelectorAll('img').forEach((img) => {
      if (!img.complete) img.removeAttribute('src');
    });
    rows.replaceChildren();
  }

  function renderLog(page) {
    const rows = $('log-rows');
    const fragment = document.createDocumentFragment();
    const entries = Array.isArray(page.data) ? page.data : [];
    entries.forEach((entry) => {
      const tr = document.createElement('tr');
      tr.className = 'entry';
      tr.dataset.uid = entry.uid || '';
      cell(tr, entry.createTime, 'time');
      cell(tr, entry.workerID, 'worker');
      cell(tr, entry.triggerCondition, 'trigger');
      cell(tr, entry.keyID, 'key');
      cell(tr, entry.imageOrigin, 'origin');
      cell(tr, entry.content, 'content');
      thumbnails(cell(tr, '', 'images'), entry);
      fragment.appendChild(tr);
    });
    dropRows();
    rows.appendChild(fragment);
    state.total = Number(page.totalElements) || 0;
    state.totalPage = Number(page.totalPage) || 0;
    renderPager();
    const message = $('log-message');
    if (!entries.length) {
      showMessage(message, state.total > 0 ? '第 ' + state.page + ' 页没有日志。' : TEXT.empty, 'empty');
    } else {
      showMessage(message, '', '');
    }
  }

  function renderPager() {
    const last = Math.max(state.totalPage, 1);
    $('page-info').textContent = '第 ' + state.page + ' / ' + last + ' 页，共 ' + state.total + ' 条';
    $('page-first').disabled = state.page <= 1;
    $('page-prev').disabled = state.page <= 1;
    $('page-next').disabled = state.page >= state.totalPage;
    $('page-last').disabled = state.page >= state.totalPage;
  }

  async function loadLog() {
    const seq = ++state.logSeq;
    const message = $('log-message');
    document.body.dataset.log = 'loading';
    showMessage(message, TEXT.loading, 'info');
    const body = Object.assign({ page: state.page, size: PAGE_SIZE }, state.filter);
    const page = await withToken(() => call('POST', 'getDailyRecordList', body), message, '日志查询失败');
    // A later request (another page, another filter) has taken over.
    if (seq !== state.logSeq) return;
    if (page === undefined) {
      dropRows();
      state.total = 0;
      state.totalPage = 0;
      renderPager();
      document.body.dataset.log = 'failed';
      return;
    }
    renderLog(page.data || {});
    document.body.dataset.log = 'ready';
  }

  function goTo(page) {
    state.page = Math.max(1, page);
    loadLog();
  }

  function applyFilter(event) {
    if (event) event.preventDefault();
    const filter = readFilter(false);
    if (!filter) {
      showMessage($('log-message'), TEXT.badRange, 'error');
      return;
    }
    state.filter = filter;
    goTo(1);
  }

  function resetFilter() {
    $('start-date').value = '';
    $('end-date').value = '';
    $('query').value = '';
    applyFilter();
  }

  // ---- export ----

  // The file name of a Content-Disposition value: the utf-8 form when given, else the plain one.
  function dispositionName(value) {
    if (!value) return '';
    const extended = /filename\*\s*=\s*(?:utf-8|UTF-8)''([^;]*)/.exec(value);
    const plain = /(?:^|;)\s*filename\s*=\s*("?)([^";]*)\1/.exec(value);
    const raw = extended ? extended[1] : plain ? plain[2] : '';
    try {
      return decodeURIComponent(raw.trim());
    } catch (e) {
      return raw.trim();
    }
  }

  // The workbook's bytes from the array of decimal strings; null when an element is not a byte.
  function bytesOf(array) {
    if (!Array.isArray(array)) return null;
    const bytes = new Uint8Array(array.length);
    for (let i = 0; i < array.length; i++) {
      const v = array[i];
      if (typeof v !== 'string' || !/^(0|[1-9][0-9]{0,2})$/.test(v) || Number(v) > 255) return null;
      bytes[i] = Number(v);
    }
    return bytes;
  }

  function saveFile(bytes, name) {
    const url = URL.createObjectURL(new Blob([bytes], { type: XLSX_TYPE }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    a.hidden = true;
    document.body.appendChild(a);
    a.click();
    a.remove();
    // The download has taken its copy by then.
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  async function exportWorkbook() {
    const message = $('log-message');
    const filter = readFilter(true);
    if (!filter) {
      showMessage(message, TEXT.badRange, 'error');
      return;
    }
    const button = $('export');
    button.disabled = true;
    document.body.dataset.export = 'running';
    showMessage(message, '正在导出…', 'info');
    try {
      const body = Object.assign({ page: 1, size: PAGE_SIZE }, filter);
      const result = await withToken(() => call('POST', 'getDailyRecordExcel', body), message, '导出失败');
      if (result === undefined) {
        document.body.dataset.export = 'failed';
        return;
      }
      const bytes = bytesOf(result.data);
      if (!bytes) {
        showMessage(message, '导出失败：' + TEXT.badAnswer + '。', 'error');
        document.body.dataset.export = 'failed';
        return;
      }
      const name = dispositionName(result.response.headers.get('Content-Disposition')) ||
          '青岚 ' + filter.startTime.slice(0, 10) + '-' + filter.endTime.slice(0, 10) + '.xlsx';
      saveFile(bytes, name);
      showMessage(message, '已导出：' + name, 'info');
      document.body.dataset.export = 'done';
      document.body.dataset.exportName = name;
    } finally {
      button.disabled = false;
    }
  }

  // ---- full image ----

  function openImage(image, entry) {
    const dialog = $('image-dialog');
    $('full-image').src = imageSrc(image.ossImageURL || '');
    $('full-image').alt = image.imageContent || '';
    $('image-camera').textContent = cameraOf(entry.imageOrigin) || '—';
    $('image-time').textContent = image.shootingTime || '—';
    $('image-content').textContent = image.imageContent || '—';
    dialog.showModal();
  }

  // ---- status ----

  function gib(mib) {
    return (Number(mib) / 1024).toFixed(2) + ' GB';
  }

  function renderStatus(info) {
    const used = Number(info.localUseSized) || 0;
    const total = Number(info.localTotalSized) || 0;
    const share = total > 0 ? Math.round((used / total) * 100) : 0;
    $('disk-local').textContent = total > 0 ? '已用 ' + gib(used) + ' / 共 ' + gib(total) + '（' + share + '%）' : '无法读取';
    $('disk-bar').style.width = share + '%';
    $('disk-bar').className = share >= 90 ? 'full' : '';
    if (info.type === 1) {
      $('disk-cloud').textContent = '已用 ' + info.cloudUseSized + ' / 共 ' + info.cloudTotalSized;
      $('due-time').textContent = info.dueTime || '—';
    } else {
      $('disk-cloud').textContent = '未开通或已到期';
      $('due-time').textContent = '—';
    }
    renderCameras(Array.isArray(info.cameraInfo) ? info.cameraInfo : []);
  }

  function renderCameras(cameras) {
    const sn = $('computer-sn').value.trim();
    const fragment = document.createDocumentFragment();
    // Only these fields are shown: the camera's login password never reaches the page's text.
    cameras.forEach((cam) => {
      const tr = document.createElement('tr');
      cell(tr, cam.cameraName);
      cell(tr, cam.cameraSN);
      cell(tr, cam.cameraIP ? cam.cameraIP + (cam.cameraPort ? ':' + cam.cameraPort : '') : '');
      cell(tr, cam.loginName);
      cell(tr, cam.state);
      fragment.appendChild(tr);
    });
    $('camera-rows').replaceChildren(fragment);
    $('camera-table').hidden = !cameras.length;
    const empty = $('camera-empty');
    empty.hidden = cameras.length > 0;
    empty.textContent = sn ? '电脑 ' + sn + ' 没有登记摄像头。' : '输入电脑编号查看其摄像头。';
  }

  async function loadStatus() {
    const seq = ++state.statusSeq;
    const message = $('status-message');
    document.body.dataset.status = 'loading';
    const sn = $('computer-sn').value.trim();
    const route = 'info' + (sn ? '?computerSN=' + encodeURIComponent(sn) : '');
    const result = await withToken(() => call('GET', route), message, '状态查询失败');
    if (seq !== state.statusSeq) return;
    if (result === undefined) {
      document.body.dataset.status = 'failed';
      return;
    }
    showMessage(message, '', '');
    renderStatus(result.data || {});
    document.body.dataset.status = 'ready';
  }

  // ---- identity ----

  function applyIdentity(identity) {
    state.identity = { tenantId: identity.tenantId, shopCode: identity.shopCode };
    $('tenant').value = identity.tenantId;
    $('shop').value = identity.shopCode;
  }

  function identityChanged(event) {
    event.preventDefault();
    const tenantId = $('tenant').value.trim();
    const shopCode = $('shop').value.trim();
    if (!tenantId || !shopCode) {
      showMessage($('log-message'), TEXT.identityMissing, 'error');
      return;
    }
    applyIdentity({ tenantId, shopCode });
    store(sessionStorage, IDENTITY_KEY, JSON.stringify(state.identity));
    goTo(1);
  }

  function identityDefault() {
    store(sessionStorage, IDENTITY_KEY, null);
    applyIdentity(state.defaults);
    goTo(1);
  }

  async function loadDefaults() {
    try {
      const response = await fetch('identity.json', { cache: 'no-store' });
      const body = await response.json();
      return {
        tenantId: body && body.tenantId != null ? String(body.tenantId) : '',
        shopCode: body && body.shopCode != null ? String(body.shopCode) : '',
      };
    } catch (e) {
      return null;
    }
  }

  async function start() {
    $('identity').addEventListener('submit', identityChanged);
    $('identity-default').addEventListener('click', identityDefault);
    $('filter').addEventListener('submit', applyFilter);
    $('filter-reset').addEventListener('click', resetFilter);
    $('export').addEventListener('click', exportWorkbook);
    $('page-first').addEventListener('click', () => goTo(1));
    $('page-prev').addEventListener('click', () => goTo(state.page - 1));
    $('page-next').addEventListener('click', () => goTo(state.page + 1));
    $('page-last').addEventListener('click', () => goTo(state.totalPage));
    $('status-refresh').addEventListener('click', loadStatus);
    $('cameras-form').addEventListener('submit', (event) => {
      event.preventDefault();
      store(localStorage, COMPUTER_KEY, $('computer-sn').value.trim() || null);
      loadStatus();
    });
    $('token-form').addEventListener('submit', tokenEntered);
    $('token-dialog').addEventListener('cancel', (event) => event.preventDefault());
    $('image-dialog').addEventListener('click', (event) => {
      if (event.target === $('image-dialog')) $('image-dialog').close();
    });
    $('computer-sn').value = stored(localStorage, COMPUTER_KEY) || '';
    renderPager();

    const defaults = await loadDefaults();
    if (!defaults) {
      showMessage($('log-message'), TEXT.unreachable, 'unreachable');
      showMessage($('status-message'), TEXT.unreachable, 'unreachable');
      document.body.dataset.log = 'failed';
      document.body.dataset.status = 'failed';
      return;
    }
    state.defaults = defaults;
    let identity = defaults;
    try {
      const saved = JSON.parse(stored(sessionStorage, IDENTITY_KEY) || 'null');
      if (saved && saved.tenantId && saved.shopCode) identity = saved;
    } catch (e) {
      // A damaged saved value: the defaults stand.
    }
    applyIdentity(identity);
    if (!identity.tenantId || !identity.shopCode) {
      showMessage($('log-message'), TEXT.identityMissing, 'error');
      document.body.dataset.log = 'failed';
      return;
    }
    // The status waits for the log, so that a token is asked for only once.
    await loadLog();
    loadStatus();
  }

  document.addEventListener('DOMContentLoaded', start);
})();
