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
  // New entries are looked for this often while the page is open.
  const REFRESH_MS = 30000;
  // A swipe of at least this many pixels across the large view turns the picture.
  const SWIPE_PX = 50;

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
    outdated: '暂时无法连接青岚服务，下面是 {time} 的数据。',
    outdatedNever: '暂时无法连接青岚服务。',
  };
  const STATE_WORDS = { 1: '启用', 0: '停用' };

  const $ = (id) => document.getElementById(id);

  const state = {
    identity: { tenantId: '', shopCode: '' },
    defaults: { tenantId: '', shopCode: '' },
    page: 1,
    totalPage: 0,
    total: 0,
    filter: { queryParams: '', startTime: '', endTime: '', cameraName: '' },
    clock: { zone: '', today: '' },
    entries: [],
    lastGood: '',
    viewing: null,
    freshUids: new Set(),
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
    // The token this call sends: a refusal clears it only if no other call has replaced it meanwhile.
    const sent = stored(sessionStorage, TOKEN_KEY);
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
      const hadToken = sent !== null;
      if (stored(sessionStorage, TOKEN_KEY) === sent) store(sessionStorage, TOKEN_KEY, null);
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
  async function withToken(load, messageEl, what, onFailure) {
    for (;;) {
      try {
        return await load();
      } catch (err) {
        if (!(err instanceof ApiError)) throw err;
        if (onFailure) onFailure(err);
        else showFailure(messageEl, err, what);
        if (err.kind !== 'token') return undefined;
        await askForToken(err.message);
        showMessage(messageEl, TEXT.loading, 'info');
      }
    }
  }

  // ---- the work log ----

  function pad2(n) {
    return String(n).padStart(2, '0');
  }

  // The service's calendar day, moved by `delta` days (calendar arithmetic in UTC, free of the browser's zone).
  function serviceDay(delta) {
    const today = state.clock.today || localToday();
    const [y, m, d] = today.split('-').map(Number);
    const t = new Date(Date.UTC(y, m - 1, d + (delta || 0)));
    return t.getUTCFullYear() + '-' + pad2(t.getUTCMonth() + 1) + '-' + pad2(t.getUTCDate());
  }

  function localToday() {
    const d = new Date();
    return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate());
  }

  function dayRange(startDay, endDay, always) {
    if (!startDay && !endDay && !always) return { startTime: '', endTime: '' };
    const start = startDay || EARLIEST_DAY;
    const end = endDay || serviceDay(0);
    return { startTime: start + DAY_START, endTime: end + DAY_END };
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
    return Object.assign({ queryParams: searchText($('query').value), cameraName: $('camera').value },
      dayRange(startDay, endDay, always));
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

  // The small picture of an image of this service; other addresses have none.
  function thumbSrc(url) {
    const src = imageSrc(url);
    return src.startsWith('/images/') ? '/thumbs/' + src.slice('/images/'.length) : src;
  }

  function cell(row, text, className, label) {
    const td = document.createElement('td');
    td.textContent = text == null ? '' : String(text);
    if (className) td.className = className;
    if (label) td.dataset.label = label;
    row.appendChild(td);
    return td;
  }

  // The camera of image `index` of an entry: the origin names the computer,
  // then the cameras of its pictures in order, each name once.
  function cameraOf(origin, index, count) {
    const text = origin || '';
    const slash = text.indexOf('/');
    const list = slash < 0 ? text : text.slice(slash + 1);
    const names = list.split(',').filter((n) => n);
    if (names.length === 1) return names[0];
    if (names.length === count && index < names.length) return names[index];
    return list;
  }

  function thumbnails(td, entry, entryIndex) {
    const images = Array.isArray(entry.imagesInfo) ? entry.imagesInfo : [];
    if (entry.imagesInfo === null) {
      td.append('图片信息读取失败');
      td.classList.add('hint');
      return;
    }
    if (!images.length) {
      td.append('无图片');
      td.classList.add('hint');
      return;
    }
    images.forEach((image, i) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'thumb';
      const label = image.imageContent || '图片 ' + (i + 1);
      button.title = label + (image.shootingTime ? ' · ' + image.shootingTime : '');
      button.setAttribute('aria-label', '查看大图：' + label);
      const img = document.createElement('img');
      img.loading = 'lazy';
      img.decoding = 'async';
      img.width = 80;
      img.height = 45;
      img.alt = label;
      const full = imageSrc(image.ossImageURL || '');
      img.src = thumbSrc(image.ossImageURL || '');
      // No small picture: the image itself, and only then is it marked broken.
      img.addEventListener('error', () => {
        if (img.src.endsWith(full) || img.dataset.fallback) button.classList.add('broken');
        else {
          img.dataset.fallback = '1';
          img.src = full;
        }
      });
      button.appendChild(img);
      button.addEventListener('click', () => openImage(entryIndex, i));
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

  const HEADS = ['时间', '操作员', '触发条件', '卡号', '图片来源', '相关详情', '图片'];

  function renderLog(page) {
    const rows = $('log-rows');
    const fragment = document.createDocumentFragment();
    const entries = Array.isArray(page.data) ? page.data : [];
    state.entries = entries;
    entries.forEach((entry, index) => {
      const tr = document.createElement('tr');
      tr.className = 'entry' + (state.freshUids.has(entry.uid) ? ' fresh' : '');
      tr.dataset.uid = entry.uid || '';
      cell(tr, entry.createTime, 'time', HEADS[0]);
      cell(tr, entry.workerID, 'worker', HEADS[1]);
      cell(tr, entry.triggerCondition, 'trigger', HEADS[2]);
      cell(tr, entry.keyID, 'key', HEADS[3]);
      cell(tr, entry.imageOrigin, 'origin', HEADS[4]);
      cell(tr, entry.content, 'content', HEADS[5]);
      thumbnails(cell(tr, '', 'images', HEADS[6]), entry, index);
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

  // The page shown is never past the last one, and the buttons say what can be reached.
  function renderPager() {
    const last = Math.max(state.totalPage, 1);
    const page = Math.min(state.page, last);
    $('page-info').textContent = '第 ' + page + ' / ' + last + ' 页，共 ' + state.total + ' 条';
    $('page-first').disabled = page <= 1;
    $('page-prev').disabled = page <= 1;
    $('page-next').disabled = page >= state.totalPage;
    $('page-last').disabled = page >= state.totalPage;
    $('page-number').placeholder = String(page);
  }

  function nowText() {
    const d = new Date();
    return pad2(d.getHours()) + ':' + pad2(d.getMinutes()) + ':' + pad2(d.getSeconds());
  }

  // A lost service keeps the rows on the screen, marked with the time of the last good answer.
  function markOutdated(err) {
    const message = $('log-message');
    $('log-retry').hidden = err.kind === 'token';
    if (err.kind === 'unreachable') {
      const text = state.lastGood ? TEXT.outdated.replace('{time}', state.lastGood) : TEXT.outdatedNever;
      showMessage(message, text + '可点击“重试”。', state.lastGood ? 'outdated' : 'unreachable');
      if (state.lastGood) message.dataset.kind = 'unreachable';
    } else {
      showFailure(message, err, '日志查询失败');
    }
    $('log-wrap').classList.add('stale');
  }

  function listBody(page) {
    return Object.assign({ page, size: PAGE_SIZE }, state.filter);
  }

  async function loadLog(options) {
    const seq = ++state.logSeq;
    const message = $('log-message');
    document.body.dataset.log = 'loading';
    showMessage(message, TEXT.loading, 'info');
    const wrap = $('log-wrap');
    wrap.classList.add('stale');
    const page = await withToken(() => call('POST', 'getViewerDailyRecordList', listBody(state.page)), message,
      '日志查询失败', markOutdated);
    // A later request (another page, another filter) has taken over.
    if (seq !== state.logSeq) return false;
    if (page === undefined) {
      // The pager goes on naming the page whose rows stay on the screen; the retry asks again for this one.
      state.retryPage = state.page;
      state.page = state.shownPage || 1;
      renderPager();
      document.body.dataset.log = 'failed';
      return false;
    }
    const data = page.data || {};
    const totalPage = Number(data.totalPage) || 0;
    // A page past the end (entries gone meanwhile) shows the last one instead.
    if (state.page > 1 && state.page > totalPage && !(options && options.noClamp)) {
      state.page = Math.max(totalPage, 1);
      return loadLog(options);
    }
    $('log-retry').hidden = true;
    wrap.classList.remove('stale');
    state.lastGood = nowText();
    state.shownPage = state.page;
    renderLog(data);
    if (!(options && options.keepFresh)) state.freshUids.clear();
    document.body.dataset.log = 'ready';
    loadDayCounts();
    return true;
  }

  function goTo(page) {
    state.page = Math.max(1, Math.min(page, Math.max(state.totalPage, 1)));
    return loadLog();
  }

  function markQuick(which) {
    document.querySelectorAll('.quick button').forEach((b) => {
      b.setAttribute('aria-pressed', b.dataset.days === which ? 'true' : 'false');
    });
  }

  function applyFilter(event) {
    if (event) event.preventDefault();
    const filter = readFilter(false);
    if (!filter) {
      showMessage($('log-message'), TEXT.badRange, 'error');
      return;
    }
    state.filter = filter;
    state.page = 1;
    loadLog();
  }

  function quickDays(which) {
    const days = { today: [0, 0], yesterday: [-1, -1], week: [-6, 0] }[which];
    $('start-date').value = days ? serviceDay(days[0]) : '';
    $('end-date').value = days ? serviceDay(days[1]) : '';
    markQuick(which);
    applyFilter();
  }

  function resetFilter() {
    $('start-date').value = '';
    $('end-date').value = '';
    $('query').value = '';
    $('camera').value = '';
    markQuick('');
    applyFilter();
  }

  // ---- counts per day and the camera list ----

  async function loadDayCounts() {
    const el = $('day-counts');
    let counts;
    try {
      counts = (await call('POST', 'getDailyRecordDayCount', listBody(1))).data;
    } catch (e) {
      return;
    }
    if (!Array.isArray(counts)) return;
    const fragment = document.createDocumentFragment();
    counts.forEach((c) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.dataset.day = String(c.day);
      b.title = c.day + '：' + c.count + ' 条';
      b.append(String(c.day).slice(5));
      const n = document.createElement('span');
      n.className = 'count';
      n.textContent = String(c.count);
      b.appendChild(n);
      b.addEventListener('click', () => {
        $('start-date').value = c.day;
        $('end-date').value = c.day;
        markQuick('');
        applyFilter();
      });
      fragment.appendChild(b);
    });
    el.replaceChildren(fragment);
  }

  async function loadCameras() {
    let names;
    try {
      names = (await call('GET', 'getDailyRecordCameras')).data;
    } catch (e) {
      return;
    }
    if (!Array.isArray(names)) return;
    const select = $('camera');
    const chosen = select.value;
    const options = [new Option('全部摄像头', '')];
    names.forEach((n) => options.push(new Option(String(n), String(n))));
    select.replaceChildren(...options);
    select.value = chosen;
  }

  // ---- new entries ----

  // Looks for entries newer than the first page shows. At the top of page 1 they
  // join the list, marked; elsewhere a button offers them, so the owner's place stays.
  async function checkFresh() {
    if (document.hidden || document.body.dataset.log !== 'ready' || $('image-dialog').open) return;
    let data;
    try {
      data = (await call('POST', 'getViewerDailyRecordList', listBody(1))).data;
    } catch (e) {
      if (e instanceof ApiError && e.kind === 'unreachable') markOutdated(e);
      return;
    }
    const total = Number(data && data.totalElements) || 0;
    const added = total - state.total;
    if (added <= 0) return;
    const shown = new Set(state.entries.map((e) => e.uid));
    const fresh = (Array.isArray(data.data) ? data.data : []).filter((e) => !shown.has(e.uid));
    if (state.page === 1 && window.scrollY < 80) {
      fresh.forEach((e) => state.freshUids.add(e.uid));
      state.lastGood = nowText();
      renderLog(data);
      loadDayCounts();
      return;
    }
    const banner = $('fresh-banner');
    banner.textContent = '有 ' + added + ' 条新日志，点此查看';
    banner.hidden = false;
    banner.onclick = () => {
      banner.hidden = true;
      fresh.forEach((e) => state.freshUids.add(e.uid));
      state.page = 1;
      loadLog({ keepFresh: true }).then(() => window.scrollTo(0, 0));
    };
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
      const body = { page: 1, size: PAGE_SIZE, queryParams: filter.queryParams, startTime: filter.startTime,
        endTime: filter.endTime };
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
      // The workbook holds the range and search; the camera filter is the list's own.
      showMessage(message, '已导出：' + name + ($('camera').value ? '（导出不按摄像头筛选）' : ''), 'info');
      document.body.dataset.export = 'done';
      document.body.dataset.exportName = name;
    } finally {
      button.disabled = false;
    }
  }

  // ---- large view ----

  // The images of the page in reading order: entry by entry, picture by picture.
  function pageImages() {
    const out = [];
    state.entries.forEach((entry, e) => {
      (Array.isArray(entry.imagesInfo) ? entry.imagesInfo : []).forEach((image, i) => out.push({ e, i }));
    });
    return out;
  }

  function openImage(entryIndex, imageIndex) {
    state.viewing = { e: entryIndex, i: imageIndex };
    showImage();
    const dialog = $('image-dialog');
    if (!dialog.open) dialog.showModal();
  }

  function showImage() {
    const v = state.viewing;
    const entry = state.entries[v.e];
    if (!entry) return;
    const images = entry.imagesInfo || [];
    const image = images[v.i];
    const src = imageSrc(image.ossImageURL || '');
    const list = pageImages();
    const at = list.findIndex((p) => p.e === v.e && p.i === v.i);
    const img = $('full-image');
    img.src = src;
    img.alt = image.imageContent || '抓拍图片';
    $('image-position').textContent = '第 ' + (at + 1) + ' / ' + list.length + ' 张 · 第 ' + state.page + ' 页';
    $('image-camera').textContent = cameraOf(entry.imageOrigin, v.i, images.length) || '—';
    $('image-time').textContent = image.shootingTime || '—';
    $('image-worker').textContent = entry.workerID || '—';
    $('image-trigger').textContent = entry.triggerCondition || '—';
    $('image-content').textContent = image.imageContent || '—';
    $('image-details').textContent = entry.content || '—';
    const link = $('image-download');
    link.href = src;
    link.setAttribute('download', src.slice(src.lastIndexOf('/') + 1));
    $('image-prev').disabled = at <= 0 && state.page <= 1;
    $('image-next').disabled = at >= list.length - 1 && state.page >= state.totalPage;
  }

  // One picture on, across the page's end into the next page (or back into the previous one).
  async function stepImage(delta) {
    if (!state.viewing || state.stepping) return;
    const list = pageImages();
    const at = list.findIndex((p) => p.e === state.viewing.e && p.i === state.viewing.i);
    const to = at + delta;
    if (to >= 0 && to < list.length) {
      state.viewing = list[to];
      showImage();
      return;
    }
    const page = state.page + (delta > 0 ? 1 : -1);
    if (page < 1 || page > state.totalPage) return;
    state.stepping = true;
    try {
      state.page = page;
      if (!(await loadLog())) return;
      const next = pageImages();
      if (!next.length) return;
      state.viewing = delta > 0 ? next[0] : next[next.length - 1];
      showImage();
    } finally {
      state.stepping = false;
    }
  }

  function wireLargeView() {
    const dialog = $('image-dialog');
    $('image-prev').addEventListener('click', () => stepImage(-1));
    $('image-next').addEventListener('click', () => stepImage(1));
    dialog.addEventListener('keydown', (event) => {
      if (event.key === 'ArrowLeft') {
        event.preventDefault();
        stepImage(-1);
      } else if (event.key === 'ArrowRight') {
        event.preventDefault();
        stepImage(1);
      }
    });
    dialog.addEventListener('click', (event) => {
      if (event.target === dialog) dialog.close();
    });
    dialog.addEventListener('close', () => {
      state.viewing = null;
    });
    let startX = null;
    const stage = dialog.querySelector('.stage');
    stage.addEventListener('touchstart', (event) => {
      startX = event.touches.length === 1 ? event.touches[0].clientX : null;
    }, { passive: true });
    stage.addEventListener('touchend', (event) => {
      if (startX === null || !event.changedTouches.length) return;
      const dx = event.changedTouches[0].clientX - startX;
      startX = null;
      if (Math.abs(dx) >= SWIPE_PX) stepImage(dx < 0 ? 1 : -1);
    }, { passive: true });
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
  }

  function renderCameras(cameras) {
    const sn = $('computer-sn').value.trim();
    const fragment = document.createDocumentFragment();
    const heads = ['摄像头名称', '序列号', '地址', '登录名', '状态'];
    // The route answers no passwords; only these fields are shown in any case.
    cameras.forEach((cam) => {
      const tr = document.createElement('tr');
      cell(tr, cam.cameraName, '', heads[0]);
      cell(tr, cam.cameraSN, '', heads[1]);
      cell(tr, cam.cameraIP ? cam.cameraIP + (cam.cameraPort ? ':' + cam.cameraPort : '') : '', '', heads[2]);
      cell(tr, cam.loginName, '', heads[3]);
      cell(tr, STATE_WORDS[cam.state] || String(cam.state == null ? '' : cam.state), '', heads[4]);
      fragment.appendChild(tr);
    });
    $('camera-rows').replaceChildren(fragment);
    $('camera-table').hidden = !cameras.length;
    const empty = $('camera-empty');
    empty.hidden = cameras.length > 0;
    empty.textContent = sn ? '电脑 ' + sn + ' 没有登记摄像头。' : '输入电脑编号查看其摄像头。';
  }

  function statusOutdated(err) {
    const message = $('status-message');
    if (err.kind === 'unreachable') {
      showMessage(message, state.lastStatus ? TEXT.outdated.replace('{time}', state.lastStatus) : TEXT.unreachable,
        'unreachable');
    } else {
      showFailure(message, err, '状态查询失败');
    }
  }

  async function loadStatus() {
    const seq = ++state.statusSeq;
    const message = $('status-message');
    document.body.dataset.status = 'loading';
    const sn = $('computer-sn').value.trim();
    const info = withToken(() => call('GET', 'info'), message, '状态查询失败', statusOutdated);
    const cams = sn ? withToken(() => call('GET', 'getViewerCameraInfo?computerSN=' + encodeURIComponent(sn)), message,
      '摄像头查询失败', statusOutdated) : Promise.resolve({ data: [] });
    const [result, cameras] = await Promise.all([info, cams]);
    if (seq !== state.statusSeq) return;
    if (result === undefined || cameras === undefined) {
      document.body.dataset.status = 'failed';
      return;
    }
    state.lastStatus = nowText();
    showMessage(message, '', '');
    renderStatus(result.data || {});
    renderCameras(Array.isArray(cameras.data) ? cameras.data : []);
    document.body.dataset.status = 'ready';
  }

  // ---- identity and the service's clock ----

  function applyIdentity(identity) {
    state.identity = { tenantId: identity.tenantId, shopCode: identity.shopCode };
    $('tenant').value = identity.tenantId;
    $('shop').value = identity.shopCode;
  }

  function reloadAll() {
    state.page = 1;
    state.freshUids.clear();
    loadLog();
    loadStatus();
    loadCameras();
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
    reloadAll();
  }

  function identityDefault() {
    store(sessionStorage, IDENTITY_KEY, null);
    applyIdentity(state.defaults);
    reloadAll();
  }

  async function fetchJson(name) {
    try {
      const response = await fetch(name, { cache: 'no-store' });
      return await response.json();
    } catch (e) {
      return null;
    }
  }

  async function loadDefaults() {
    const [body, clock] = await Promise.all([fetchJson('identity.json'), fetchJson('clock.json')]);
    if (!body) return null;
    if (clock && typeof clock.today === 'string') {
      state.clock = { zone: String(clock.zone || ''), today: clock.today };
      const zone = state.clock.zone;
      $('zone-note').textContent = '时间均为服务所在时区（' + zone + '）';
    }
    return {
      tenantId: body && body.tenantId != null ? String(body.tenantId) : '',
      shopCode: body && body.shopCode != null ? String(body.shopCode) : '',
    };
  }

  function toggleAdvanced() {
    const form = $('identity');
    form.hidden = !form.hidden;
    $('advanced-toggle').setAttribute('aria-expanded', String(!form.hidden));
  }

  async function start() {
    $('advanced-toggle').addEventListener('click', toggleAdvanced);
    $('identity').addEventListener('submit', identityChanged);
    $('identity-default').addEventListener('click', identityDefault);
    $('filter').addEventListener('submit', applyFilter);
    $('filter-reset').addEventListener('click', resetFilter);
    $('camera').addEventListener('change', () => applyFilter());
    document.querySelectorAll('.quick button').forEach((b) => b.addEventListener('click', () => quickDays(b.dataset.days)));
    $('export').addEventListener('click', exportWorkbook);
    $('page-first').addEventListener('click', () => goTo(1));
    $('page-prev').addEventListener('click', () => goTo(state.page - 1));
    $('page-next').addEventListener('click', () => goTo(state.page + 1));
    $('page-last').addEventListener('click', () => goTo(state.totalPage));
    $('page-jump').addEventListener('submit', (event) => {
      event.preventDefault();
      const n = parseInt($('page-number').value, 10);
      if (n >= 1) goTo(n);
      $('page-number').value = '';
    });
    $('log-retry').addEventListener('click', () => {
      if (state.retryPage) state.page = state.retryPage;
      loadLog();
      loadStatus();
    });
    $('status-refresh').addEventListener('click', loadStatus);
    $('cameras-form').addEventListener('submit', (event) => {
      event.preventDefault();
      store(localStorage, COMPUTER_KEY, $('computer-sn').value.trim() || null);
      loadStatus();
    });
    $('token-form').addEventListener('submit', tokenEntered);
    $('token-dialog').addEventListener('cancel', (event) => event.preventDefault());
    wireLargeView();
    $('computer-sn').value = stored(localStorage, COMPUTER_KEY) || '';
    renderPager();
    showMessage($('log-message'), TEXT.loading, 'info');

    const defaults = await loadDefaults();
    if (!defaults) {
      showMessage($('log-message'), TEXT.unreachable, 'unreachable');
      showMessage($('status-message'), TEXT.unreachable, 'unreachable');
      $('log-retry').hidden = false;
      $('log-retry').onclick = () => location.reload();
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
    // Log and status together; a token, when needed, is asked for once for both.
    loadStatus();
    await loadLog();
    loadCameras();
    setInterval(checkFresh, REFRESH_MS);
  }

  document.addEventListener('DOMContentLoaded', start);
})();
